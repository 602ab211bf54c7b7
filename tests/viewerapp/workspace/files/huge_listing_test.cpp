// A remote folder of a million entries in the Files tab, through real frames: a frame holds input
// state for the rows near those shown only, so it costs what a frame of a short folder costs; and
// closing the tab while such a listing is still being read from the link returns at once.
#include <chrono>
#include <set>
#include <string>

#include "base/format.h"
#include "base/task.h"
#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/codec.h"

namespace viewerapp::testing_window {
namespace {

using testing_support::eventually;

constexpr int kMillion = 1'000'000;
// Generous bounds for a loaded machine under the sanitizers: a frame that made a million rows'
// input state took 12 s, and a close that freed them seconds. The first frame of a new listing
// still copies its million rows for the pane.
constexpr auto kFrameLimit = std::chrono::seconds(6);
// The link's read task goes on decoding the second listing after the close; it ends on its own.
constexpr auto kDecodeLimit = std::chrono::seconds(90);
constexpr auto kCloseLimit = std::chrono::seconds(1);

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

class HugeListingTest : public WindowTest {
 protected:
  ~HugeListingTest() override { endSessions(); }

  // The host's answer to the acceptance's listing: a folder of `count` files.
  static wire::Msg listing(int count) {
    wire::Msg out = msg("fs-listing");
    out.Path = "/huge";
    out.Parent = "/";
    out.Entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) out.Entries.push_back({.Name = base::format("f%07d", i), .Size = i});
    return out;
  }
  // Runs one frame and says how long it took.
  static std::chrono::steady_clock::duration timedFrame(gx::Harness& h, ui& view, App& app) {
    const auto started = std::chrono::steady_clock::now();
    frame(h, view, app);
    return std::chrono::steady_clock::now() - started;
  }

  testsupport::TempDir transfersDir_;
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  testing_support::KeyedPipe pipe_;
};

TEST_F(HugeListingTest, AMillionRowsCostAFrameNoMoreThanTheRowsShown) {
  auto app = linkedWithFiles(pipe_, saver_);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  frame(h, *view, *app);
  app->onCtrl(listing(kMillion));
  ASSERT_EQ(app->remotePaneSnapshot().entries.size(), size_t(kMillion));

  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 3; ++i) slowest = std::max(slowest, timedFrame(h, *view, *app));
  ASSERT_EQ(view->remote->vis.out.size(), size_t(kMillion)) << "the pane shows the folder";
  const int shown = view->remote->list.list.position.count;
  ASSERT_GT(shown, 5) << "rows are drawn";
  const size_t most = size_t(shown + 2 * kRowInputMargin);
  EXPECT_LE(view->remote->rows.size(), most) << "input state for the rows shown and their neighbours only";
  EXPECT_LT(slowest, kFrameLimit) << "the slowest of three frames took " << seconds(slowest) << " s";

  // Far down the folder, the rows there take clicks.
  view->remote->list.list.scrollTo(kMillion - 100);
  frame(h, *view, *app);
  const int first = view->remote->list.list.position.first;
  ASSERT_GE(first, kMillion - 100 - shown);
  EXPECT_LE(view->remote->rows.size(), most);
  clickOn(h, *view, *app, &view->remote->rows.at(first + 1).click);
  frame(h, *view, *app);
  EXPECT_EQ(view->remote->sel, std::set<std::string>{view->remote->vis.out[size_t(first + 1)].Name});
}

TEST_F(HugeListingTest, ClosingTheTabWhileAMillionEntriesArriveReturnsAtOnce) {
  auto app = linkedWithFiles(pipe_, saver_);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  frame(h, *view, *app);
  // A first listing the tab draws, then a second one on its way as the tab closes.
  app->onCtrl(listing(kMillion));
  // A listing this long is sorted on a task: the pane shows it a frame or more later.
  ASSERT_TRUE(eventually([&] {
    frame(h, *view, *app);
    return view->remote->vis.out.size() == size_t(kMillion);
  })) << "the pane never showed the folder";
  pipe_.hostSend(kChannelControl, wire::encode(listing(kMillion)));

  // The tab closes as the desk window closes one: its session ends on a task of its own, its
  // view goes on the window's task.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(base::go("disconnect", [app] { app->disconnect(); }));
  view.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, kCloseLimit) << "closing took " << seconds(took) << " s";
  EXPECT_TRUE(eventually([&] { return app->state() == kStateNotConnected; }));
  EXPECT_TRUE(base::waitForBackgroundTasks(kDecodeLimit)) << "the decode and the session's tasks end";
}

}  // namespace
}  // namespace viewerapp::testing_window
