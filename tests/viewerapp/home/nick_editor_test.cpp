// The home's nickname row: its field, gaps and two small buttons at the row's larger scale, in the
// home's colours, and Enter in the field reported once.
#include "viewerapp/home/nick_editor.h"

#include <imgui.h>

#include <cmath>
#include <map>

#include "../kit/kit_fixture.h"
#include "grantui/style.h"
#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_theme.h"

namespace viewerapp::testing_kit {
namespace {

using gx::detail::OpKind;

// Draws the nickname row in a headless window and checks its geometry, colours and handling of
// Enter. The handler captures the NickRow itself, and the addresses of its field and buttons are
// the tags used to find their areas, so the object must stay in place while frames run. Sizes are
// judged against the same parts drawn in a second harness without the row's scale. Input is queued
// on the harness and takes effect in the frames that settle runs.
struct NickRow {
  zvnInput field;
  gx::Clickable save, cancel;
  gx::TextTheme th;
  NickRow() { field.setup(kInputSubmit); }
  gx::FrameHandler handler(gx::Dims* size = nullptr) {
    return [this, size](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 200}});
      const gx::Dims d = nickEditorRow(th, field, save, cancel, ctx);
      if (size != nullptr) *size = d;
    };
  }
};

// Vertices the last frame drew in one colour (text the editor draws is not an op).
int verticesIn(gx::Harness& h, gx::Color c) {
  int n = 0;
  ImDrawData* data = h.drawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += v.col == c.packed() ? 1 : 0;
  }
  return n;
}

// Returns the first area with the tag, or an empty rectangle if the control was not drawn, which
// callers must check before measuring.
gx::RectF areaOf(gx::Harness& h, const void* tag) {
  for (const auto& area : h.areas())
    if (area.tag == tag) return area.rect;
  return {};
}

class NickEditorTest : public KitTest {
 protected:
  // The tests find the buttons by their English labels, so the language is fixed first.
  NickEditorTest() { uitext::Set("en"); }
};

TEST_F(NickEditorTest, FieldThenSaveAndCancelAtTheRowsScale) {
  for (const float pxPerDp : {1.0f, 2.0f}) {
    SCOPED_TRACE(pxPerDp);
    gx::Harness h({.size = {600, 200}, .metric = {.pxPerDp = pxPerDp, .pxPerSp = pxPerDp}});
    NickRow row;
    gx::Dims size;
    h.frame(row.handler(&size));
    const auto drawn = testsupport::flatten(h.ops());
    // Lengths grow by 1.2 but text by 1.35, so the checks below use two different factors.
    const float dp = pxPerDp * 1.2f;

    // The same field and button drawn outside the row, at the window's own scale.
    gx::Harness plain({.size = {600, 200}, .metric = {.pxPerDp = pxPerDp, .pxPerSp = pxPerDp}});
    zvnInput plainField;
    gx::Clickable plainSave;
    plain.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 200}});
      zvnGrantStyle().Small(row.th, {.Text = "Save", .Kind = grantui::Primary, .Btn = &plainSave})(ctx);
    });
    float plainText = 0;
    for (const auto& d : testsupport::ofKind(testsupport::flatten(plain.ops()), OpKind::Text))
      if (d.text == "Save") plainText = d.f;
    // A new frame replaces the harness's ops, so the button's text size had to be read before the
    // editor is drawn.
    plain.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {600, 200}});
      zvnHomeEditor(row.th, plainField, "Nickname", ctx);
    });
    const auto plainDrawn = testsupport::flatten(plain.ops());
    const auto plainEditor = testsupport::ofKind(plainDrawn, OpKind::Editor);
    ASSERT_EQ(plainEditor.size(), 1u);
    // The size stays 0 if no Save label was found, which would make the comparisons below
    // meaningless.
    ASSERT_GT(plainText, 0);

    std::map<std::string, float> textSize;
    for (const auto& d : testsupport::ofKind(drawn, OpKind::Text)) textSize[d.text] = d.f;
    ASSERT_TRUE(textSize.contains("Save") && textSize.contains("Cancel")) << testsupport::joinedText(drawn);
    EXPECT_NEAR(textSize["Save"], plainText * 1.35f, 0.5f);
    EXPECT_NEAR(textSize["Cancel"], plainText * 1.35f, 0.5f);
    // The field's editor is one line of its text at the row's scale; empty, it shows the hint.
    const auto editor = testsupport::ofKind(drawn, OpKind::Editor);
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_NEAR(editor[0].rect.h(), plainEditor[0].rect.h() * 1.35f, 1.5f);
    EXPECT_GT(verticesIn(h, zvnEditorStyle(row.th, inputStyleHome()).hint), 0) << "the hint is drawn";

    const gx::RectF field = areaOf(h, &row.field.frame);
    const gx::RectF save = areaOf(h, &row.save);
    const gx::RectF cancel = areaOf(h, &row.cancel);
    ASSERT_FALSE(field.empty() || save.empty() || cancel.empty());
    // At one pixel per dp this is 28 * 1.2 = 33.6, rounded to 34; at two it is 67.2, rounded to
    // 67. The tolerance of one pixel allows for rounding of the edges.
    EXPECT_NEAR(save.h(), std::lround(28 * dp), 1);
    EXPECT_NEAR(cancel.h(), std::lround(28 * dp), 1);
    EXPECT_NEAR(save.min.x - field.max.x, std::lround(6 * dp), 1) << "field to Save";
    EXPECT_NEAR(cancel.min.x - save.max.x, std::lround(6 * dp), 1) << "Save to Cancel";
    EXPECT_NEAR(cancel.max.x, float(size.w), 1) << "the field takes the free width";
    // The constraints are in pixels, so the row is 600 wide at both densities.
    EXPECT_EQ(size.w, 600);
    // Centred on one line.
    EXPECT_NEAR(save.min.y + save.h() / 2, field.min.y + field.h() / 2, 1);

    const grantui::Style style = zvnGrantStyle();
    // A fill belongs to a button when left edge and width agree within a pixel; height is not
    // compared. Without a match the result is transparent.
    auto fillUnder = [&](const gx::RectF& area) {
      for (const auto& d : drawn)
        if (d.kind == OpKind::FillRoundRect && std::abs(d.rect.min.x - area.min.x) < 1 && std::abs(d.rect.w() - area.w()) < 1)
          return d.color;
      return gx::kTransparent;
    };
    EXPECT_EQ(fillUnder(save), style.actionColors(grantui::Primary).fill);
    EXPECT_EQ(fillUnder(cancel), style.actionColors(grantui::Neutral).fill);
  }
}

TEST_F(NickEditorTest, EnterIsReportedOnceAndItsEventsAreTaken) {
  gx::Harness h({.size = {600, 200}});
  NickRow row;
  h.frame(row.handler());
  auto clicked = h.clickOn(&row.field.frame);
  ASSERT_TRUE(clicked) << clicked.error().text();
  h.settle(row.handler());
  // Keys go to the focused editor, so typing would prove nothing if the click had not given it
  // focus.
  ASSERT_TRUE(row.field.editor.focused());
  h.type("Lab");
  h.settle(row.handler());
  EXPECT_FALSE(nickEditorSubmitted(row.field)) << "typing is no submit";
  h.key(gx::Key::Enter);
  h.settle(row.handler());
  EXPECT_TRUE(nickEditorSubmitted(row.field));
  // Asking takes the event out of the queue, so a caller must act on the first true answer; a
  // second call no longer sees that Enter.
  EXPECT_FALSE(nickEditorSubmitted(row.field)) << "the Enter was consumed";
  EXPECT_FALSE(row.field.editor.nextEvent().has_value());
  // Enter submits without adding a line break to the text.
  EXPECT_EQ(row.field.editor.text(), "Lab");
}

}  // namespace
}  // namespace viewerapp::testing_kit
