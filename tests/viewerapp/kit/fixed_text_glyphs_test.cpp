// Every fixed text of the program draws whole: no glyph of it falls outside the ranges the
// window's fonts hold (gx/glyph_ranges.h), where it would show as "?". The fixed texts are the
// string literals of the program's sources (window texts, marks such as "✓" and "⇅", the English
// keys) and every cell of the translation tables in all five languages. A text that reaches the
// window from outside (a file name, a host's words) is not fixed and not checked here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/utf8.h"
#include "gx/glyph_ranges.h"
#include "uitext/table.h"

namespace viewerapp {
namespace {

// [SECTION] String literals of a C++ source

struct Literal {
  std::string text;  // as UTF-8; line breaks and other control characters left out
  int line = 0;
};

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the string literals of `source` the way the compiler does: comments, character literals
// and numbers (with their ' separators) are passed over; escapes are decoded; raw strings are
// taken as written. A literal that holds bytes no UTF-8 text has (written as \x or octal
// escapes) is data, not text, and is left out.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view source) : s_(source) {}

  std::vector<Literal> read() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (startsWith("//")) {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (startsWith("/*")) {
        skipBlockComment();
      } else if (c == '"') {
        quoted();
      } else if (c == '\'') {
        skipCharacterLiteral();
      } else if (c >= '0' && c <= '9') {
        skipNumber();
      } else if (isIdentifierChar(c)) {
        identifier();
      } else {
        ++at_;
      }
    }
    return std::move(found_);
  }

 private:
  bool startsWith(std::string_view text) const { return s_.substr(at_, text.size()) == text; }

  void skipBlockComment() {
    at_ += 2;
    while (at_ < s_.size() && !startsWith("*/")) {
      if (s_[at_] == '\n') ++line_;
      ++at_;
    }
    at_ += 2;
  }

  void skipCharacterLiteral() {
    for (++at_; at_ < s_.size() && s_[at_] != '\'' && s_[at_] != '\n'; ++at_) {
      if (s_[at_] == '\\') ++at_;
    }
    ++at_;
  }

  // A pp-number: digits, letters, '.', the ' separator, and a sign after an exponent.
  void skipNumber() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if ((c == '+' || c == '-') && (s_[at_ - 1] == 'e' || s_[at_ - 1] == 'E' || s_[at_ - 1] == 'p' ||
                                     s_[at_ - 1] == 'P')) {
        ++at_;
      } else if (isIdentifierChar(c) || c == '.' || c == '\'') {
        ++at_;
      } else {
        break;
      }
    }
  }

  // An identifier, or the prefix of a literal: u8"…", L"…", R"(…)", u8R"x(…)x".
  void identifier() {
    const size_t start = at_;
    while (at_ < s_.size() && isIdentifierChar(s_[at_])) ++at_;
    if (at_ >= s_.size() || s_[at_] != '"') return;
    const std::string_view word = s_.substr(start, at_ - start);
    if (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR") {
      raw();
    } else if (word == "u8" || word == "u" || word == "U" || word == "L") {
      quoted();
    }
  }

  void raw() {
    const int line = line_;
    const size_t open = s_.find('(', at_);
    if (open == std::string_view::npos) {
      at_ = s_.size();
      return;
    }
    const std::string close = ")" + std::string(s_.substr(at_ + 1, open - at_ - 1)) + "\"";
    const size_t end = s_.find(close, open);
    const std::string_view body = s_.substr(open + 1, (end == std::string_view::npos ? s_.size() : end) - open - 1);
    std::string text;
    for (const char c : body) {
      if (c == '\n') ++line_;
      if (static_cast<unsigned char>(c) >= 0x20) text += c;
    }
    found_.push_back({std::move(text), line});
    at_ = end == std::string_view::npos ? s_.size() : end + close.size();
  }

  void quoted() {
    const int line = line_;
    std::string text;
    bool data = false;
    for (++at_; at_ < s_.size() && s_[at_] != '"' && s_[at_] != '\n'; ++at_) {
      const char c = s_[at_];
      if (c != '\\') {
        text += c;
        continue;
      }
      if (++at_ >= s_.size()) break;
      const char e = s_[at_];
      if (e == 'u' || e == 'U') {
        const int digits = e == 'u' ? 4 : 8;
        char32_t point = 0;
        for (int k = 0; k < digits && at_ + 1 < s_.size() && hexValue(s_[at_ + 1]) >= 0; ++k) {
          point = point * 16 + char32_t(hexValue(s_[++at_]));
        }
        if (point >= 0x20) base::appendUtf8(text, point);
      } else if (e == 'x') {
        int value = 0;
        while (at_ + 1 < s_.size() && hexValue(s_[at_ + 1]) >= 0) value = value * 16 + hexValue(s_[++at_]);
        if (value >= 0x80) data = true;
        if (value >= 0x20 && value < 0x80) text += char(value);
      } else if (e >= '0' && e <= '7') {
        int value = e - '0';
        for (int k = 0; k < 2 && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '7'; ++k) {
          value = value * 8 + (s_[++at_] - '0');
        }
        if (value >= 0x80) data = true;
        if (value >= 0x20 && value < 0x80) text += char(value);
      } else if (e == '"' || e == '\\' || e == '\'' || e == '?') {
        text += e;
      }
      // \n, \t, \r and the other control escapes are no glyphs: left out.
    }
    ++at_;
    if (!data) found_.push_back({std::move(text), line});
  }

  std::string_view s_;
  size_t at_ = 0;
  int line_ = 1;
  std::vector<Literal> found_;
};

std::string codePoint(char32_t c) { return base::format("U+%04X", unsigned(c)); }

TEST(FixedTextGlyphs, TheReaderFindsEveryLiteralAndSkipsWhatIsNoText) {
  const std::string source =
      "// \u2610 in a comment\n"
      "/* \u2610\n */ int big = 1'000'000;\n"
      "char quote = '\"'; char mark = '\\'';\n"
      "auto a = \"plain \\\"quoted\\\"\\n\";\n"
      "auto b = u8\"\\u2713 done\";\n"
      "auto c = R\"x(raw \"\u263A\")x\";\n"
      "auto d = \"\\xFF\\xFE\";  // bytes, not text\n"
      "auto e = \"\u21C5  2 left\";\n";
  const std::vector<Literal> got = LiteralReader(source).read();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "plain \"quoted\"");
  EXPECT_EQ(got[0].line, 5);
  EXPECT_EQ(got[1].text, "\u2713 done");
  EXPECT_EQ(got[2].text, "raw \"\u263A\"");
  EXPECT_EQ(got[3].text, "\u21C5  2 left");
  EXPECT_EQ(got[3].line, 9);
  EXPECT_EQ(gx::firstOutsideGlyphRanges(got[2].text), char32_t(0x263A)) << "the check sees a raw string's glyphs";
}

// The window texts: every string literal of the program's own sources.
TEST(FixedTextGlyphs, EveryStringLiteralOfTheProgramDrawsWhole) {
  const char* root = std::getenv("ZVN_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
  size_t files = 0;
  for (const char* folder : {"src", "cmd"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      auto source = base::readFile(entry.path().string(), 4 << 20);
      ASSERT_TRUE(source) << entry.path() << ": " << source.error().text();
      ++files;
      for (const Literal& literal : LiteralReader(*source).read()) {
        if (const auto outside = gx::firstOutsideGlyphRanges(literal.text)) {
          ADD_FAILURE() << entry.path().string() << ":" << literal.line << ": " << codePoint(*outside)
                        << " draws as \"?\" in \"" << literal.text << "\"";
        }
      }
    }
  }
  EXPECT_GT(files, 100u) << "the sources were not found under " << root;
}

// The translations: every key and every cell of both tables, build settings filled in.
TEST(FixedTextGlyphs, EveryTranslationInEveryLanguageDrawsWhole) {
  using uitext::detail::kColumnCodes;
  using uitext::detail::kColumnCount;
  const auto filled = [](std::string_view text, uitext::detail::Fill fill) {
    std::string out(text);
    if (fill == uitext::detail::Fill::None) return out;
    const size_t mark = out.find(uitext::detail::kFillMark);
    if (mark != std::string::npos) out.replace(mark, uitext::detail::kFillMark.size(), uitext::detail::fillValue(fill));
    return out;
  };
  for (const auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const uitext::detail::Row& row : rows) {
      const std::string key = filled(row.key, row.fill);
      if (const auto outside = gx::firstOutsideGlyphRanges(key)) {
        ADD_FAILURE() << "en: " << codePoint(*outside) << " draws as \"?\" in \"" << key << "\"";
      }
      for (size_t column = 0; column < kColumnCount; ++column) {
        const std::string text = filled(row.text[column], row.fill);
        if (const auto outside = gx::firstOutsideGlyphRanges(text)) {
          ADD_FAILURE() << kColumnCodes[column] << ": " << codePoint(*outside) << " draws as \"?\" in \"" << text
                        << "\" (" << key << ")";
        }
      }
    }
  }
}

}  // namespace
}  // namespace viewerapp
