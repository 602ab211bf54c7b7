// The natural, case-insensitive order of names and the filter's case-folded substring test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewerapp/files/natural_order.h"
#include "viewerapp/files/unicode_text.h"

namespace viewerapp {
namespace {

std::vector<std::string> naturallySorted(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return naturalFoldCompare(a, b) < 0; });
  return names;
}

TEST(NaturalOrderTest, SortsNamesAsPeopleCount) {
  const struct {
    std::vector<std::string> given, want;
  } cases[] = {
      {{"img12", "img2", "Img1", "img02"}, {"Img1", "img2", "img02", "img12"}},
      {{"file10", "file2", "file1"}, {"file1", "file2", "file10"}},
      {{"a2", "a01", "a1"}, {"a1", "a01", "a2"}},
      {{"abcd", "abc"}, {"abc", "abcd"}},
      {{"b", "9", "a"}, {"9", "a", "b"}},  // a digit before a letter
      {{"v1.10.0", "v1.9.2", "v1.9.10"}, {"v1.9.2", "v1.9.10", "v1.10.0"}},
      {{"x 000", "x 00", "x 0"}, {"x 0", "x 00", "x 000"}},
      {{"99999999999999999999999", "100000000000000000000000", "9"},
       {"9", "99999999999999999999999", "100000000000000000000000"}},  // longer than any integer type
      // Arabic-Indic digits are numbers too: ٢ (2) before ١٠ (10), and they keep the digits' place.
      {{"\u0661\u0660", "b", "\u0662", "a"}, {"\u0662", "\u0661\u0660", "a", "b"}},
      {{"\u00c9t\u00e9 2", "\u00e9t\u00e9 10", "\u00e9ta"}, {"\u00e9ta", "\u00c9t\u00e9 2", "\u00e9t\u00e9 10"}},
  };
  for (const auto& c : cases) EXPECT_EQ(naturallySorted(c.given), c.want) << c.given.front();
}

TEST(NaturalOrderTest, EqualOnlyWhenTheLowerCaseIsTheSame) {
  const struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"File1", "file1", 0},
      {"README", "Readme", 0},
      {"\u0394elta", "\u03b4elta", 0},  // Greek capital and small delta
      {"K", "\u212a", 0},                // the Kelvin sign lower-cases to k as K does
      {"\u0130", "i", 0},                // the dotted capital I lower-cases to i
      {"1", "\u0661", -1},               // the same number in two scripts: by code point, never equal
      {"a01", "a1", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\xff", "\xfe", 1},  // bytes that are not UTF-8 still have an order
      {"\xff", "\u00ff", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naturalFoldCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(naturalFoldCompare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(NaturalOrderTest, UnicodeTablesAnswerForTheWholeRange) {
  EXPECT_EQ(unicode::digitValue(U'7'), 7);
  EXPECT_EQ(unicode::digitValue(U'\u0669'), 9);    // Arabic-Indic nine
  EXPECT_EQ(unicode::digitValue(U'\U0001D7FF'), 9);  // the last mathematical digit
  EXPECT_EQ(unicode::digitValue(U'\u00b2'), -1);   // superscript two is no decimal digit
  EXPECT_EQ(unicode::digitValue(U'\u0670'), -1);
  EXPECT_EQ(unicode::simpleLower(U'\u0178'), U'\u00ff');  // Ÿ → ÿ, outside Latin-1's block
  EXPECT_EQ(unicode::simpleLower(U'\u01c5'), U'\u01c6');  // title-case Dž
  EXPECT_EQ(unicode::simpleLower(U'\U00010400'), U'\U00010428');  // Deseret
  EXPECT_EQ(unicode::simpleFold(U'\u1e9e'), U'\u00df');  // capital sharp s folds to ß, not "ss"
  EXPECT_EQ(unicode::simpleFold(U'\u03c2'), U'\u03c3');  // final sigma folds to sigma
  EXPECT_EQ(unicode::simpleFold(U'\u0130'), U'\u0130');  // no simple folding outside Turkic rules

  std::string_view bad = "\xc0\xaf\xed\xa0\x80" "a";  // an overlong "/" and a surrogate: six bytes
  size_t at = 0;
  int runes = 0;
  while (at < bad.size() && runes < 10) {
    const char32_t c = unicode::nextRune(bad, at);
    ++runes;
    if (at < bad.size()) {
      EXPECT_GE(c, unicode::kInvalidByteBase);
    }
  }
  EXPECT_EQ(runes, 6) << "each invalid byte reads as one value";
}

TEST(NaturalOrderTest, ContainsFoldFindsAnyCase) {
  const struct {
    std::string s, sub;
    bool want;
  } cases[] = {
      {"report.pdf", "PDF", true},
      {"report.pdf", "Port", true},
      {"report.pdf", "", true},
      {"pdf", "report.pdf", false},
      {"report.pdf", "pdfx", false},
      {"STRASSE", "stra", true},
      {"Stra\u00dfe", "STRA\u00dfE", true},
      {"\u212a", "k", false},  // windows are sub's length in bytes: the 3-byte Kelvin sign is no 1-byte window
      {"\u039f\u0394\u039f\u03a3", "\u03b4\u03bf\u03c2", true},  // ΟΔΟΣ holds δος: final sigma folds with Σ
      {"caf\u00e9", "\u00c9", true},
      {"cafe", "\u00e9", false},
      {"\xff\xfe", "\xfe", true},
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsFold(c.s, c.sub), c.want) << c.s << " / " << c.sub;
}

}  // namespace
}  // namespace viewerapp
