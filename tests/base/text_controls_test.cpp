// The check that decides which names from another machine a file here may have (downloads and
// the network drive), as a table.
#include "base/text_controls.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace base {
namespace {

TEST(UnfitNameTest, ControlsSeparatorsAndNamesOfNothingAreUnfit) {
  const struct {
    std::string name;
    bool unfit;
  } cases[] = {
      {"report.pdf", false},
      {"caf\xC3\xA9 \xE2\x80\x94 notes.txt", false},
      {" ", false},  // blank, but drawn: not the check's business
      {"", false},   // no name at all: refused before the check
      {"\xFF\xFE", false},  // not UTF-8: the callers see to that
      // Controls and bidirectional marks, as before.
      {"tab\t.txt", true},
      {std::string("nul\0.txt", 8), true},
      {"nel\xC2\x85.txt", true},
      {"evil\xE2\x80\xAEtxt.exe", true},
      // Line and paragraph separators, anywhere in the name.
      {"line\xE2\x80\xA8sep.txt", true},
      {"para\xE2\x80\xA9sep.txt", true},
      {"\xE2\x80\xA8", true},
      // Names made only of invisible characters show as no name.
      {"\xE2\x80\x8B", true},                          // U+200B
      {"\xE2\x80\x8C", true},                          // U+200C
      {"\xE2\x80\x8D", true},                          // U+200D
      {"\xE2\x81\xA0", true},                          // U+2060
      {"\xEF\xBB\xBF", true},                          // U+FEFF
      {"\xE2\x80\x8B\xEF\xBB\xBF\xE2\x80\x8B", true},  // several
      {"\xC2\xAD", true},                                // U+00AD soft hyphen
      {"\xE3\x85\xA4", true},                            // U+3164 Hangul filler
      {"\xEF\xB8\x8F\xCD\x8F", true},                    // U+FE0F variation selector, U+034F
      {"\xF3\xA0\x81\x81\xF3\xA0\x81\xBF", true},       // tags U+E0041, U+E007F
      // An invisible character beside something seen is no empty name.
      {"a\xE2\x80\x8B", false},
      {"\xEF\xBB\xBFreadme.txt", false},
      {"\xE2\x80\x8B \xE2\x80\x8B", false},
      {"\xC2\xADx", false},
      // Spaces are drawn, as blanks: a no-break space, an ideographic space.
      {"\xC2\xA0", false},
      {"\xE3\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(unfitName(c.name), c.unfit) << hexEncode(c.name);
}

}  // namespace
}  // namespace base
