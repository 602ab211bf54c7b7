// The session log dialog: "Details ›" of a failed attempt opens it with the session's own lines
// (the reason of a failed key exchange among them), an empty log says so, a long log opens on its
// newest line inside a bounded list, and "Copy" and "Close" do what they say.
#include <algorithm>

#include "base/text.h"
#include "fakehost/fake_host.h"
#include "viewerapp/window/dialog_frame.h"
#include "window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;

class LogDialogTest : public WindowTest {
 protected:
  static std::vector<testsupport::Drawn> texts(gx::Harness& h) {
    return testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text);
  }
  static std::string joined(gx::Harness& h) { return testsupport::joinedText(testsupport::flatten(h.ops())); }
  static bool shows(gx::Harness& h, std::string_view part) { return joined(h).find(part) != std::string::npos; }
  // Where a drawn text starts, nudged inside its line.
  static std::optional<gx::PointF> spotOf(gx::Harness& h, std::string_view text) {
    for (const auto& d : texts(h)) {
      if (d.text == text) return gx::PointF{d.rect.min.x + 3, d.rect.min.y + 3};
    }
    return std::nullopt;
  }
};

TEST_F(LogDialogTest, DetailsAfterAFailedKeyExchangeShowsTheSessionsLines) {
  fakehost::Options options;
  options.key = "246810";  // not the key this viewer uses
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto app = makeApp("127.0.0.1", (*host)->port(), services());
  app->connect();
  ASSERT_EQ(app->state(), kStateError);

  auto view = makeUI("127.0.0.1", (*host)->port());
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  const auto details = spotOf(h, "Details ›");
  ASSERT_TRUE(details) << "the error card is drawn: " << joined(h);
  h.click(*details);
  frame(h, *view, *app);
  frame(h, *view, *app);
  ASSERT_TRUE(view->showLog);
  EXPECT_TRUE(shows(h, "Session log"));
  EXPECT_TRUE(shows(h, "What this viewer did, newest last."));
  EXPECT_TRUE(shows(h, "the encrypted session could not be set up"));
  EXPECT_TRUE(shows(h, "the end-to-end keys did not match")) << joined(h);
  EXPECT_FALSE(shows(h, "nothing logged yet"));
  EXPECT_FALSE(view->logJumpToEnd) << "the newest line was brought into view once";

  // "Copy" takes the same lines; "Close" closes.
  view->logCopyBtn.click();
  frame(h, *view, *app);
  EXPECT_EQ(h.clipboardText, base::join(app->logSnapshot(), "\n"));
  EXPECT_NE(h.clipboardText.find("the end-to-end keys did not match"), std::string::npos) << h.clipboardText;
  view->logCloseBtn.click();
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_FALSE(view->showLog);
  EXPECT_FALSE(shows(h, "Session log"));
}

TEST_F(LogDialogTest, AnEmptyLogSaysSo) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  view->showLog = view->logJumpToEnd = true;
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Session log"));
  EXPECT_TRUE(shows(h, "nothing logged yet"));
  view->logCopyBtn.click();
  h.clipboardText = "left over";
  frame(h, *view, *app);
  EXPECT_EQ(h.clipboardText, "");
}

// One row per line, as written: the same line again is a row of its own, and "Copy" gives every
// line, joined by new lines, with nothing added.
TEST_F(LogDialogTest, EveryLineIsARowOfItsOwnAndCopyGivesEveryLine) {
  auto app = makeApp();
  const std::vector<std::string> written{"session ended: EOF", "auto-reconnecting…", "connect failed: refused",
                                         "auto-reconnecting…", "connect failed: refused", "auto-reconnecting…",
                                         "connect failed: refused", "reconnected"};
  for (const std::string& line : written) app->logf("%s", line);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 900}});
  view->showLog = view->logJumpToEnd = true;
  frame(h, *view, *app);
  frame(h, *view, *app);
  std::vector<std::string> rows;
  for (const auto& d : texts(h)) {
    if (std::find(written.begin(), written.end(), d.text) != written.end()) rows.push_back(d.text);
  }
  EXPECT_EQ(rows, written) << joined(h);
  EXPECT_FALSE(shows(h, "\u00D7")) << "no run is folded: " << joined(h);

  view->logCopyBtn.click();
  frame(h, *view, *app);
  EXPECT_EQ(h.clipboardText, base::join(written, "\n"));
}

TEST_F(LogDialogTest, AFullLogOpensOnItsNewestLineInABoundedList) {
  auto app = makeApp();
  for (int i = 1; i <= 500; ++i) app->logf("line number %d", i);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 900}});
  view->showLog = view->logJumpToEnd = true;
  frame(h, *view, *app);
  frame(h, *view, *app);
  const auto last = spotOf(h, "line number 500");
  ASSERT_TRUE(last) << "the newest line is in view";
  EXPECT_FALSE(spotOf(h, "line number 1"));
  // Every drawn line lies within 340 dp above the newest one.
  float top = last->y;
  for (const auto& d : texts(h)) {
    if (d.text.starts_with("line number ")) top = std::min(top, d.rect.min.y);
  }
  EXPECT_LE(last->y - top, h.options().metric.dpf(kLogListMaxDp));

  // The list stays where it is while new lines arrive, also when the oldest lines make way for them.
  const float at = last->y;
  app->logf("line number 501");
  app->logf("line number 502");
  frame(h, *view, *app);
  ASSERT_TRUE(spotOf(h, "line number 500"));
  EXPECT_EQ(spotOf(h, "line number 500")->y, at);
  EXPECT_FALSE(spotOf(h, "line number 501"));
}

}  // namespace
}  // namespace viewerapp::testing_window
