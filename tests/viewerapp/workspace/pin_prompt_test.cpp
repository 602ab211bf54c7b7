// The PIN prompt: its card, texts and colours, that it replaces every section and full screen,
// and its submission (untrimmed, once per frame's field, the error line cleared).
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/workspace/pin_prompt.h"
#include "viewerapp/workspace/tunnel_workspace.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::eventually;
using testing_support::HostInbox;
using testing_support::KeyedPipe;

class PinPromptTest : public WindowTest {
 protected:
  // The outline of the prompt's card (home line, radius 14 dp; the badge inside it is narrower).
  static std::vector<testsupport::Drawn> cards(gx::Harness& h, float pxPerDp) {
    std::vector<testsupport::Drawn> out;
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect)) {
      if (d.color == toGx(homeColors.line) && d.corners.tl == 14 * pxPerDp) out.push_back(d);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.rect.w() > b.rect.w(); });
    return out;
  }
  static std::vector<std::string> pins(HostInbox& inbox) {
    std::vector<std::string> out;
    for (const wire::Msg& m : inbox.sent()) {
      if (m.Kind == "pin") out.push_back(m.Text);
    }
    return out;
  }
};

TEST_F(PinPromptTest, CardIs440DpOrTheStageWidthWithItsTexts) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  app->onCtrl(consent("pin"));
  auto view = makeUI();
  struct Case {
    gx::Point window;
    float pxPerDp;
    float cardWidth;
  };
  // 8 dp of inset on both sides of the body leave the stage width in a narrow window.
  for (const Case& c : {Case{{1000, 760}, 1, 440}, Case{{2000, 1500}, 2, 880}, Case{{400, 700}, 1, 384}}) {
    gx::Harness h({.size = c.window, .metric = {c.pxPerDp, c.pxPerDp}});
    frame(h, *view, *app);
    const auto found = cards(h, c.pxPerDp);
    ASSERT_FALSE(found.empty()) << c.window.x;
    EXPECT_FLOAT_EQ(found[0].rect.w(), c.cardWidth) << c.window.x;
  }
  gx::Harness h({.size = {1000, 760}});
  frame(h, *view, *app);
  const auto all = testsupport::flatten(h.ops());
  // The PIN field spans the card inside its 25 dp inset.
  const gx::RectF card = cards(h, 1).front().rect;
  bool field = false;
  for (const auto& d : testsupport::ofKind(all, OpKind::FillRoundRect)) {
    field = field || (d.color == toGx(homeColors.fieldBorder) && d.rect.min.x == card.min.x + 25 &&
                      d.rect.max.x == card.max.x - 25);
  }
  EXPECT_TRUE(field);
  auto textColor = [&](std::string_view text) -> std::optional<gx::Color> {
    for (const auto& d : testsupport::ofKind(all, OpKind::Text)) {
      if (d.text == text) return d.color;
    }
    return std::nullopt;
  };
  EXPECT_EQ(textColor("•••"), toGx(homeColors.railGold));
  EXPECT_EQ(textColor("PROTECTED DEVICE"), toGx(homeColors.accent));
  EXPECT_EQ(textColor("Enter the unattended-access PIN"), toGx(homeColors.text));
  EXPECT_EQ(textColor("The PIN is sent only through the encrypted session."), toGx(homeColors.muted));
  EXPECT_EQ(textColor("Unlock session"), gx::kWhite);
  EXPECT_FALSE(textColor("Wrong PIN — try again.").has_value());
  // The badge: rail panel inside a 1 dp rail-line outline of radius 14.
  bool badge = false;
  for (const auto& d : testsupport::ofKind(all, OpKind::FillRoundRect)) {
    badge = badge || (d.color == toGx(homeColors.railPanel) && d.corners.tl == 13);
  }
  EXPECT_TRUE(badge);

  app->onCtrl(consent("pin-bad"));
  frame(h, *view, *app);
  const auto again = testsupport::flatten(h.ops());
  bool error = false;
  for (const auto& d : testsupport::ofKind(again, OpKind::Text)) {
    error = error || (d.text == "Wrong PIN — try again." && d.color == paletteColor(Role::Error));
  }
  EXPECT_TRUE(error);
}

TEST_F(PinPromptTest, ReplacesEverySectionAndFullScreen) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  app->onCtrl(consent("pin"));
  auto view = makeUI();
  gx::Harness h({.size = {1000, 760}});
  view->isFullscreen = true;
  for (int tab : {kTabScreen, kTabFiles, kTabTunnel, kTabChat, kTabDrive}) {
    view->tab = tab;
    frame(h, *view, *app);
    const std::string text = testsupport::joinedText(testsupport::flatten(h.ops()));
    EXPECT_NE(text.find("PROTECTED DEVICE"), std::string::npos) << tab;
    // No workspace and no toolbox: neither their texts nor their controls.
    for (const char* other : {"THIS COMPUTER", "No messages yet", "OPEN A PRIVATE ROUTE", "NETWORK DRIVE",
                              "Exit FS", "SEND TO THE REMOTE"}) {
      EXPECT_EQ(text.find(other), std::string::npos) << tab << " " << other;
    }
    EXPECT_FALSE(h.pointOn(&view->fsExitBtn)) << tab;
    EXPECT_FALSE(h.pointOn(&view->chat->sendBtn)) << tab;
    EXPECT_FALSE(h.pointOn(&view->tunnelForm->addBtn)) << tab;
    // The header keeps the Disconnect button but shows no chips.
    EXPECT_NE(text.find("Disconnect"), std::string::npos) << tab;
    EXPECT_EQ(text.find("Menu · "), std::string::npos) << tab;
  }
  app->onCtrl(consent("accepted"));
  view->tab = kTabChat;
  frame(h, *view, *app);
  const std::string text = testsupport::joinedText(testsupport::flatten(h.ops()));
  EXPECT_EQ(text.find("PROTECTED DEVICE"), std::string::npos);
}

TEST_F(PinPromptTest, SendsThePinAsTypedOncePerFieldText) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  app->onCtrl(consent("pin"));
  auto view = makeUI();
  gx::Harness h({.size = {1000, 760}});
  frame(h, *view, *app);

  // Spaces around the PIN travel with it.
  view->pinEd.editor.setText(" 12 34 ");
  tap(h, *view, *app, &view->pinBtn);
  EXPECT_EQ(view->pinEd.editor.text(), "");
  EXPECT_TRUE(eventually([&] { return pins(inbox).size() == 1; }));
  EXPECT_EQ(pins(inbox), std::vector<std::string>{" 12 34 "});
  EXPECT_TRUE(logHas(*app, "PIN sent…"));

  // Enter in the field and the button in one frame: the second finds the field empty.
  const gx::Tag field = view->pinEd.editor.tag();
  gx::RectF at;
  for (const auto& area : h.areas()) {
    if (area.tag == field) at = area.rect;
  }
  ASSERT_FALSE(at.empty());
  h.click({(at.min.x + at.max.x) / 2, (at.min.y + at.max.y) / 2});
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); });
  h.type("4321");
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); }, 3);
  ASSERT_EQ(view->pinEd.editor.text(), "4321");
  h.key(gx::Key::Enter);
  frame(h, *view, *app);  // the field takes Enter; its submit is read next frame
  tap(h, *view, *app, &view->pinBtn);
  EXPECT_EQ(view->pinEd.editor.text(), "");
  EXPECT_TRUE(eventually([&] { return pins(inbox).size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a wrong third
  EXPECT_EQ(pins(inbox), (std::vector<std::string>{" 12 34 ", "4321"}));

  // An empty submission clears the host's refusal and sends nothing.
  app->onCtrl(consent("pin-bad"));
  ASSERT_EQ(app->snapshot().pinErr, "Wrong PIN — try again.");
  tap(h, *view, *app, &view->pinBtn);
  EXPECT_TRUE(eventually([&] { return app->snapshot().pinErr.empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pins(inbox).size(), 2u);
}

}  // namespace
}  // namespace viewerapp::testing_window
