// Checks of the table data itself: sizes, unique keys, no empty cell, placeholders and the
// blanks that callers join fragments with kept in every translation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "uitext/table.h"

namespace {

using uitext::detail::Fill;
using uitext::detail::kColumnCodes;
using uitext::detail::kColumnCount;
using uitext::detail::Row;

// The printf verbs of a text in order ("%d", "%s").
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size(); at = text.find('%', at + 1)) {
    if (text[at + 1] >= 'a' && text[at + 1] <= 'z') found.emplace_back(text.substr(at, 2));
  }
  return found;
}

size_t leadingBlanks(std::string_view text) {
  const size_t at = text.find_first_not_of(' ');
  return at == std::string_view::npos ? text.size() : at;
}

size_t trailingBlanks(std::string_view text) {
  const size_t at = text.find_last_not_of(' ');
  return at == std::string_view::npos ? text.size() : text.size() - 1 - at;
}

size_t countOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(TableTest, SizesAndKeysAreUniqueAndDisjoint) {
  const auto general = uitext::detail::generalRows();
  const auto session = uitext::detail::sessionRows();
  EXPECT_EQ(general.size(), 256u);
  EXPECT_EQ(session.size(), 266u);
  std::set<std::string_view> generalKeys, sessionKeys;
  for (const Row& row : general) EXPECT_TRUE(generalKeys.insert(row.key).second) << "repeated: " << row.key;
  for (const Row& row : session) EXPECT_TRUE(sessionKeys.insert(row.key).second) << "repeated: " << row.key;
  for (std::string_view key : sessionKeys) EXPECT_EQ(generalKeys.count(key), 0u) << "in both tables: " << key;
}

TEST(TableTest, EveryCellIsWrittenAndKeepsPlaceholdersAndJoiningBlanks) {
  size_t keysWithPlaceholders = 0;
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const Row& row : rows) {
      ASSERT_FALSE(row.key.empty());
      const auto want = placeholders(row.key);
      if (!want.empty()) ++keysWithPlaceholders;
      for (size_t column = 0; column < kColumnCount; ++column) {
        const std::string_view text = row.text[column];
        const auto where = std::string(kColumnCodes[column]) + " \"" + std::string(row.key) + '"';
        EXPECT_FALSE(text.empty()) << where;
        EXPECT_EQ(placeholders(text), want) << where;
        EXPECT_EQ(leadingBlanks(text), leadingBlanks(row.key)) << where;
        EXPECT_EQ(trailingBlanks(text), trailingBlanks(row.key)) << where;
      }
    }
  }
  EXPECT_EQ(keysWithPlaceholders, 13u);
}

TEST(TableTest, RowsWithABuildSettingMarkTheSpotOnceInEveryCell) {
  size_t filled = 0;
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const Row& row : rows) {
      const size_t want = row.fill == Fill::None ? 0 : 1;
      EXPECT_EQ(countOf(row.key, uitext::detail::kFillMark), want) << row.key;
      for (size_t column = 0; column < kColumnCount; ++column) {
        EXPECT_EQ(countOf(row.text[column], uitext::detail::kFillMark), want) << row.key;
      }
      if (row.fill != Fill::None) {
        ++filled;
        EXPECT_FALSE(uitext::detail::fillValue(row.fill).empty());
      }
    }
  }
  EXPECT_EQ(filled, 2u);
}

TEST(TableTest, MacedonianIsWrittenInCyrillicAndTheOthersAreNot) {
  // A quick guard against a column slipping: Macedonian rows with letters use Cyrillic ones
  // (keys such as "Win" or "PIN" may stay Latin), and no other column holds Cyrillic.
  auto hasCyrillic = [](std::string_view text) {
    // Cyrillic letters are U+0400..U+04FF: UTF-8 lead bytes 0xD0..0xD3.
    for (unsigned char c : text) {
      if (c >= 0xD0 && c <= 0xD3) return true;
    }
    return false;
  };
  size_t macedonianCyrillic = 0;
  size_t rowsSeen = 0;
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const Row& row : rows) {
      ++rowsSeen;
      if (hasCyrillic(row.text[uitext::detail::kMacedonian])) ++macedonianCyrillic;
      for (size_t column : {uitext::detail::kSwedish, uitext::detail::kDanish, uitext::detail::kSpanish}) {
        EXPECT_FALSE(hasCyrillic(row.text[column])) << kColumnCodes[column] << " \"" << row.key << '"';
      }
    }
  }
  // All but the handful of rows that keep the key's Latin form ("Win", "PIN", " fps", ...).
  EXPECT_GE(macedonianCyrillic + 8, rowsSeen);
}

TEST(TableTest, NoWordMixesCyrillicWithAccentedLatinLetters) {
  // "сѐ" must use the Cyrillic ѐ, not a Latin è that merely looks the same: a mixed word would
  // not match what readers search for and may fall back to another font.
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const Row& row : rows) {
      for (size_t column = 0; column < kColumnCount; ++column) {
        const std::string_view text = row.text[column];
        bool cyrillic = false, accentedLatin = false;
        for (size_t i = 0; i <= text.size(); ++i) {
          const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
          if (c == ' ' || c == '-' || c == '.' || c == ',') {
            EXPECT_FALSE(cyrillic && accentedLatin) << kColumnCodes[column] << " \"" << text << '"';
            cyrillic = accentedLatin = false;
          } else if (c >= 0xD0 && c <= 0xD3) {
            cyrillic = true;  // lead byte of U+0400..U+04FF
          } else if (c == 0xC3) {
            accentedLatin = true;  // lead byte of U+00C0..U+00FF
          }
        }
      }
    }
  }
}

}  // namespace
