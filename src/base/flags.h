// Command-line flags in the Go flag package's syntax, which the viewer's launchers speak:
//   -name / --name           a boolean flag set to true
//   -name=value / --name=value
//   -name value              (not for boolean flags)
// Parsing stops at the first argument that is not a flag, at "-" and after "--". "-h" and
// "-help" ask for the usage unless such flags are defined. Integers take Go's forms (0x1F, 0o17,
// 017, 0b101, 1_000). Error texts are Go's ("flag provided but not defined: -x").
//
//   base::FlagSet flags("zvn-viewer");
//   flags.boolFlag("view", &opts.view, "view-only (no control/input rights)");
//   auto outcome = flags.parse(args);   // args after the program name
//
// Not thread-safe; used once at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void boolFlag(std::string name, bool* target, std::string usage);
  void stringFlag(std::string name, std::string* target, std::string usage);
  void intFlag(std::string name, int* target, std::string usage);

  struct Outcome {
    enum class Kind { Parsed, Help, Failed };
    Kind kind = Kind::Parsed;
    std::string error;              // Failed: the message printed before the usage
    std::vector<std::string> rest;  // Parsed: the arguments after the flags
  };
  Outcome parse(std::span<const std::string> args);

  // "Usage of <program>:\n" and every flag, sorted by name, the way Go prints its defaults.
  std::string usage() const;

 private:
  enum class Type { Bool, String, Int };
  struct Flag {
    std::string name;
    Type type;
    void* target;
    std::string usage;
    std::string defaultText;
  };
  const Flag* find(std::string_view name) const;

  std::string program_;
  std::vector<Flag> flags_;
};

// Go's strconv.ParseInt(text, 0, 32): false on a syntax error, and also with `outOfRange` set
// when the number does not fit.
bool parseGoInt(std::string_view text, int& out, bool& outOfRange);

}  // namespace base
