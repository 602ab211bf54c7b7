/*
 * Checks in one case which language codes are offered and accepted, and that selecting an unknown
 * one falls back to English.
 */
#include "uitext/uitext.h"

#include <gtest/gtest.h>

namespace {

TEST(UIText, LanguageListAndSelection) {
  std::vector<std::string> codes;
  for (const auto& lang : uitext::Langs()) codes.emplace_back(lang.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "da", "es", "mk", "sv"}));
  for (const char* code : {"en", "da", "es", "mk", "sv"}) EXPECT_TRUE(uitext::Valid(code)) << code;
  // "en-GB" shows that a region suffix is not cut off to find "en".
  for (const char* code : {"", "EN", "de", "en-GB"}) EXPECT_FALSE(uitext::Valid(code)) << code;

  uitext::Set("sv");
  EXPECT_EQ(uitext::Current(), "sv");
  uitext::Set("xx");
  EXPECT_EQ(uitext::Current(), "en") << "an unknown code selects English";
  EXPECT_EQ(uitext::T("Connect"), "Connect");
}

}  // namespace
