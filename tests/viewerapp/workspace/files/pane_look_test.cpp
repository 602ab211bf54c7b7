// A file pane's state-driven texts: the count badge (syncing, items, selected files with their
// size, filtered-out selections ignored), the empty states in their order, and the label of the
// drag picture.
#include <gtest/gtest.h>

#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/workspace/files/pane_look.h"

namespace viewerapp {
namespace {

std::vector<wire::DirEntry> tenRows() {
  std::vector<wire::DirEntry> rows;
  // The folder carries a size of its own so that a badge which wrongly added it would show: with
  // both .bin files the sum would be 7 KB, not 3 KB.
  rows.push_back({.Name = "folder", .IsDir = true, .Size = 4096});
  rows.push_back({.Name = "one.bin", .Size = 1024});
  rows.push_back({.Name = "two.bin", .Size = 2048});
  // Seven one-byte fillers, f0 to f6, bring the list to the ten rows that the expected badges
  // count.
  for (int i = 0; i < 7; ++i) rows.push_back({.Name = "f" + std::to_string(i), .Size = 1});
  return rows;
}

TEST(PaneLook, TheBadgeCountsVisibleRowsAndTheSelectedFiles) {
  uitext::Set("en");
  const auto rows = tenRows();
  struct kase {
    bool loading;
    std::set<std::string> sel;
    paneBadge want;
  };
  // Loading hides even a valid selection. A selected folder counts as a row but adds no bytes:
  // folder, one.bin and two.bin give 3 of 10 and 1024 + 2048 = 3072 bytes, or 3 KB. A name with no
  // row adds to neither number, so "gone" leaves 2 of 10 and 1 KB.
  const kase cases[] = {
      {true, {"one.bin"}, {"SYNCING", paletteColor(Role::Accent)}},
      {false, {}, {"10 ITEMS", paletteColor(Role::MutedText)}},
      {false, {"hidden-by-filter"}, {"10 ITEMS", paletteColor(Role::MutedText)}},
      {false, {"folder", "one.bin", "two.bin"}, {"3 / 10 · 3 KB", surfaceHighlight()}},
      {false, {"folder", "one.bin", "gone"}, {"2 / 10 · 1 KB", surfaceHighlight()}},
  };
  for (const kase& k : cases) {
    const paneBadge got = paneBadgeFor(k.loading, rows, k.sel);
    EXPECT_EQ(got.text, k.want.text);
    EXPECT_EQ(got.color, k.want.color) << got.text;
  }
}

TEST(PaneLook, AnErrorWinsOverLoadingWhichWinsOverRows) {
  struct kase {
    std::string err;
    bool loading;
    size_t rows;
    std::optional<paneEmpty> want;
  };
  // Each winning state is tried with the weaker ones also present, so a changed order of checks
  // fails here. Loading replaces rows already listed, and nullopt means the rows themselves are
  // shown.
  const kase cases[] = {
      {"permission denied", true, 5, paneEmpty{"Could not load this folder", "permission denied"}},
      {"", true, 5, paneEmpty{"Loading remote files…", "The encrypted directory listing is on its way."}},
      {"", false, 0, paneEmpty{"This folder is empty", "Files and folders will appear here."}},
      {"", false, 5, std::nullopt},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(paneEmptyState(k.err, k.loading, k.rows), k.want) << "err '" << k.err << "' loading " << k.loading;
  }
}

TEST(PaneLook, TheDragPictureNamesOneRowOrCountsSeveral) {
  // The counted label is translated text, so the language is fixed before "3 files" is compared.
  uitext::Set("en");
  EXPECT_EQ(dragPictureText({"report.pdf"}), "report.pdf");
  EXPECT_EQ(dragPictureText({"a", "b", "c"}), "3 files");
  EXPECT_EQ(dragPictureText({"%s%n"}), "%s%n");  // a name is never a format
}

}  // namespace
}  // namespace viewerapp
