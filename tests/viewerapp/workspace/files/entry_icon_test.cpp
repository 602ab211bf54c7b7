// The file-list glyphs at one and two pixels per dp: their size, the folder's tab rounded on its
// own (6.5 dp becomes 7 and 13 px), and the file page's cut corner in the panel colour. Every
// entry that is not a folder draws the same page.
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/entry_icon.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;

class EntryIconTest : public WindowTest {};

TEST_F(EntryIconTest, GlyphsAreRectanglesRoundedToWholePixels) {
  struct Case {
    float scale;
    entryKind kind;
    gx::Dims size;
    gx::RectF first;  // the folder's tab, the file's page
  };
  const std::vector<Case> cases{
      {1, entryKind::Folder, {18, 16, 0}, {1, 4, 8, 7}},
      {2, entryKind::Folder, {36, 32, 0}, {2, 8, 16, 13}},
      {1, entryKind::File, {18, 16, 0}, {3, 1, 15, 16}},
      {2, entryKind::File, {36, 32, 0}, {6, 2, 30, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.kind == entryKind::Folder ? " folder" : " file"));
    gx::Harness h({.size = {100, 100}, .metric = {c.scale, c.scale}});
    gx::Dims size;
    h.frame([&](gx::Frame& f) { size = entryIcon(c.kind, f.context()); });
    EXPECT_EQ(size, c.size);
    std::vector<testsupport::Drawn> fills;
    for (const auto& d : testsupport::ofKind(drawnOps(h), OpKind::FillRect)) {
      if (d.rect.w() < 100) fills.push_back(d);  // not the window's background
    }
    ASSERT_EQ(fills.size(), c.kind == entryKind::Folder ? 2u : 3u);
    EXPECT_EQ(fills[0].rect.min, c.first.min);
    EXPECT_EQ(fills[0].rect.max, c.first.max);
    if (c.kind == entryKind::Folder) {
      EXPECT_EQ(fills[0].color, (gx::Color{230, 176, 77, 255}));
    } else {
      EXPECT_EQ(fills[0].color, (gx::Color{184, 192, 208, 255}));
      EXPECT_EQ(fills[1].color, paletteColor(Role::Panel)) << "the cut corner";
    }
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
