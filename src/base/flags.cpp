/*
 * Parses command-line flags in the style of Go's flag package and stores the values straight into
 * variables the caller registered. Registration keeps a typed pointer and the default as text;
 * parsing looks up each name, converts by type and stops at the first argument that is not a flag.
 * The variables must outlive parsing, and when it fails, those set by earlier flags keep their new
 * values.
 */
#include "base/flags.h"

#include <algorithm>
#include <limits>

#include "base/format.h"

namespace base {
namespace {

bool parseGoBool(std::string_view text, bool& out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (auto word : kTrue)
    if (text == word) return out = true, true;
  for (auto word : kFalse)
    if (text == word) return out = false, true;
  return false;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Go's rule: an underscore only between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  // `saw` is the kind of the last character: '^' for none yet, '0' for a digit or base prefix, '_'
  // for an underscore, '!' for anything else. So "1_000" and "0x_ff" pass, while "1__0", "_1" and
  // "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

// `out` is written only on success. `outOfRange` tells a well-formed number that does not fit from
// text that is no number.
bool parseGoInt(std::string_view text, int& out, bool& outOfRange) {
  outOfRange = false;
  const std::string_view whole = text;
  if (text.empty()) return false;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  unsigned base = 10;
  if (text[0] == '0') {
    // A prefix needs a digit after it: "0x" is too short, falls through to octal and fails on the
    // x. A lone "0" leaves no text, and the value stays 0.
    if (text.size() >= 3 && lower(text[1]) == 'x') base = 16, text.remove_prefix(2);
    else if (text.size() >= 3 && lower(text[1]) == 'o') base = 8, text.remove_prefix(2);
    else if (text.size() >= 3 && lower(text[1]) == 'b') base = 2, text.remove_prefix(2);
    else base = 8, text.remove_prefix(1);
  }
  uint64_t value = 0;
  bool underscores = false;
  bool overflow = false;
  for (char c : text) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z') digit = static_cast<unsigned>(lower(c) - 'a' + 10);
    else return false;
    if (digit >= base) return false;
    // Growth stops above 2^32, so the 64-bit value cannot wrap even in base 16. The loop still
    // checks the remaining digits, which makes "99999999999z" a parse error and not a range error.
    if (value > (uint64_t{1} << 32)) overflow = true;  // far beyond an int already
    else value = value * base + digit;
  }
  if (underscores && !underscoreOK(whole)) return false;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not. The sign is
  // applied in 64 bits because that magnitude does not fit an int.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (overflow || value > limit) {
    outOfRange = true;
    return false;
  }
  out = negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
  return true;
}

void FlagSet::boolFlag(std::string name, bool* target, std::string usage) {
  // The default shown by usage is the target's value at registration, so it must be set before.
  // False, like an empty string or zero in the other two, gives no text and is left out.
  flags_.push_back({std::move(name), Type::Bool, target, std::move(usage), *target ? "true" : ""});
}

void FlagSet::stringFlag(std::string name, std::string* target, std::string usage) {
  flags_.push_back({std::move(name), Type::String, target, std::move(usage), target->empty() ? "" : quote(*target)});
}

void FlagSet::intFlag(std::string name, int* target, std::string usage) {
  flags_.push_back({std::move(name), Type::Int, target, std::move(usage), *target == 0 ? "" : std::to_string(*target)});
}

// Of two flags with the same name, the one registered first wins.
const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  for (const auto& flag : flags_)
    if (flag.name == name) return &flag;
  return nullptr;
}

FlagSet::Outcome FlagSet::parse(std::span<const std::string> args) {
  auto failed = [](std::string message) { return Outcome{Outcome::Kind::Failed, std::move(message), {}}; };
  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // An empty argument or a lone "-" is an ordinary argument and ends the flags.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        ++next;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failed(format("bad flag syntax: %s", arg));
    ++next;
    bool hasValue = false;
    std::string value;
    // Splits at the first equals sign, so "-o=a=b" has the value "a=b". "-o=" carries an explicit
    // empty value and does not use up the next argument.
    if (const size_t equals = name.find('=', 1); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    const Flag* flag = find(name);
    if (flag == nullptr) {
      // Reached only when the name is not registered, so a program can define its own "h" or
      // "help".
      if (name == "help" || name == "h") return Outcome{Outcome::Kind::Help, {}, {}};
      return failed(format("flag provided but not defined: -%s", name));
    }
    if (flag->type == Type::Bool) {
      // A bool takes a value only after an equals sign: "-v false" sets it to true, and "false"
      // then ends the flags.
      bool parsed = true;
      if (hasValue && !parseGoBool(value, parsed))
        return failed(format("invalid boolean value %q for -%s: parse error", value, name));
      *static_cast<bool*>(flag->target) = parsed;
      continue;
    }
    // The next argument is taken even when it starts with a dash, so "-n -5" gives -5.
    if (!hasValue && next < args.size()) {
      value = args[next++];
      hasValue = true;
    }
    if (!hasValue) return failed(format("flag needs an argument: -%s", name));
    if (flag->type == Type::String) {
      *static_cast<std::string*>(flag->target) = value;
      continue;
    }
    int number = 0;
    bool outOfRange = false;
    if (!parseGoInt(value, number, outOfRange))
      return failed(format("invalid value %q for flag -%s: %s", value, name, outOfRange ? "value out of range" : "parse error"));
    *static_cast<int*>(flag->target) = number;
  }
  Outcome outcome;
  outcome.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return outcome;
}

std::string FlagSet::usage() const {
  std::vector<const Flag*> sorted;
  for (const auto& flag : flags_) sorted.push_back(&flag);
  // Sorts pointers, which leaves the registration order in `flags_` as it was.
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = format("Usage of %s:\n", program_);
  for (const Flag* flag : sorted) {
    std::string line = "  -" + flag->name;
    if (flag->type == Type::String) line += " string";
    if (flag->type == Type::Int) line += " int";
    // The text stays on the same line only for a bool with a one-letter name: "  -v" is 4
    // characters, "  -n int" is 8.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : flag->usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    if (!flag->defaultText.empty()) line += format(" (default %s)", flag->defaultText);
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace base
