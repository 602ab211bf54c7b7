// Files dropped on a session tab from the desktop: the road table, the spot read from the frame's
// hit areas (a folder row of the remote pane under the point), and through the program's frames
// against the fake host on loopback: a drop on the remote pane, on the local pane, on another
// tab, and on the picture, where the host names the folder and the pill shows it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/desktop_drops.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp::testing_window {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

TEST(DropRoad, TheFirstRoadThatAppliesWins) {
  struct Case {
    const char* what;
    int tab;
    bool picture, remote, local;
    std::string folderRow, remoteFolder;
    dropRoute want;
  };
  const Case cases[] = {
      {"picture on the screen tab", kTabScreen, true, false, false, "", "/docs", {kDropRoadScreen, ""}},
      {"screen tab outside the picture", kTabScreen, false, false, false, "", "/docs", {kDropRoadRemoteFolder, ""}},
      {"remote pane", kTabFiles, false, true, false, "", "/docs", {kDropRoadRemotePane, "/docs"}},
      {"remote folder row", kTabFiles, false, true, false, "Reports", "/docs", {kDropRoadRemotePane, "/docs/Reports"}},
      {"folder row, Windows host", kTabFiles, false, true, false, "Reports", "C:\\Users",
       {kDropRoadRemotePane, "C:\\Users\\Reports"}},
      {"folder row at the drive list", kTabFiles, false, true, false, "C:\\", "", {kDropRoadRemotePane, ""}},
      {"local pane", kTabFiles, false, false, true, "", "/docs", {kDropRoadLocalPane, ""}},
      {"files tab outside both panes", kTabFiles, false, false, false, "", "/docs", {kDropRoadRemoteFolder, ""}},
      {"chat tab", kTabChat, false, false, false, "", "/docs", {kDropRoadRemoteFolder, ""}},
      {"a stale picture flag on the files tab", kTabFiles, true, false, false, "", "/docs", {kDropRoadRemoteFolder, ""}},
      {"a stale pane flag on the drive tab", kTabDrive, false, true, true, "", "/docs", {kDropRoadRemoteFolder, ""}},
  };
  for (const Case& c : cases) {
    const dropRoute got = dropRoad(c.tab, c.picture, c.remote, c.local, c.folderRow, c.remoteFolder);
    EXPECT_EQ(got.road, c.want.road) << c.what;
    EXPECT_EQ(got.destination, c.want.destination) << c.what;
  }
}

class DesktopDropTest : public WindowTest {
 protected:
  DesktopDropTest() {
    for (const char* folder : {"docs/Reports", "inbox"}) std::filesystem::create_directories(hostRoot() + "/" + folder);
    std::filesystem::create_directories(here_.file("mine"));
  }
  ~DesktopDropTest() override { endSessions(); }

  std::string hostRoot() const { return here_.file("host"); }

  std::unique_ptr<fakehost::FakeHost> startHost(fakehost::Options options = {}) {
    options.files.root = hostRoot();
    options.logTraffic = false;
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }
  // A session on the host with the real files object, its panes on /docs and a folder of ours.
  std::shared_ptr<App> connectedTo(fakehost::FakeHost& host) {
    AppServices with = services();
    with.makeFiles = filesWith({.saver = &saver_});
    auto app = makeApp("127.0.0.1", host.port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    app->files().localBrowse(here_.file("mine"), "");
    // The session lists its own start folder once accepted, and that answer may come after ours:
    // ask until the pane stays on /docs (a late unasked listing no longer replaces it then).
    EXPECT_TRUE(eventually([&] {
      const remotePane pane = app->remotePaneSnapshot();
      if (pane.path == "/docs" && !pane.pending) return true;
      if (!pane.pending) app->files().remoteBrowse("/docs", "");
      return false;
    }));
    return app;
  }

  std::string localFile(const std::string& name, const std::string& content) {
    std::ofstream(here_.file(name)) << content;
    return here_.file(name);
  }
  bool arrived(const std::string& hostPath, const std::string& content) {
    return eventually(
        [&] {
          std::ifstream in(hostRoot() + hostPath);
          return std::string(std::istreambuf_iterator<char>(in), {}) == content;
        },
        20s);
  }
  // Parks a drop as the desk window does and runs the frame that routes it.
  void drop(gx::Harness& h, ui& view, App& app, std::vector<std::string> paths, gx::PointF at) {
    view.pendingDrop = osDrop{std::move(paths), at};
    frame(h, view, app);
    EXPECT_FALSE(view.pendingDrop) << "a drop is routed in the frame that sees it";
  }

  testsupport::TempDir here_;
  testsupport::TempDir transfersDir_;
  // Rows these sessions leave unfinished are saved here: no other test's rows are offered for
  // resuming (a dialog over the panes would take the drop), and ours are offered to no other.
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
};

TEST_F(DesktopDropTest, TheSpotUnderTheDropFindsTheRemoteFolderRow) {
  auto view = makeUI();
  view->remote->vis.out = {wire::DirEntry{.Name = "notes.txt"}, wire::DirEntry{.Name = "Reports", .IsDir = true}};
  auto area = [](gx::RectF rect, gx::Tag tag, bool through) {
    return gx::HitArea{.rect = rect, .origin = rect.min, .tag = tag, .passThrough = through};
  };
  // Bottom first, as a frame registers them: each pane's rows, then its whole area over them.
  const std::vector<gx::HitArea> areas{
      area({0, 0, 400, 40}, &view->local->rows.at(0).click, false),
      area({0, 0, 400, 600}, view->local->dnd.menuTag.tag(), true),
      area({500, 0, 900, 40}, &view->remote->rows.at(0).click, false),
      area({500, 40, 900, 80}, &view->remote->rows.at(1).click, false),
      area({500, 0, 900, 600}, view->remote->dnd.menuTag.tag(), true),
  };
  const dropSpot onFolder = dropSpotAt(*view, areas, {600, 60});
  EXPECT_TRUE(onFolder.remotePane);
  EXPECT_FALSE(onFolder.localPane || onFolder.overPicture);
  EXPECT_EQ(onFolder.hoverFolder, "Reports");
  EXPECT_EQ(dropSpotAt(*view, areas, {600, 20}).hoverFolder, "") << "a file row is no folder";
  EXPECT_EQ(dropSpotAt(*view, areas, {600, 300}).hoverFolder, "") << "below the rows";
  const dropSpot local = dropSpotAt(*view, areas, {100, 20});
  EXPECT_TRUE(local.localPane);
  EXPECT_FALSE(local.remotePane);
  EXPECT_EQ(local.hoverFolder, "");
  const dropSpot nowhere = dropSpotAt(*view, areas, {450, 300});
  EXPECT_FALSE(nowhere.localPane || nowhere.remotePane || nowhere.overPicture);
}

TEST_F(DesktopDropTest, PanesAndOtherTabsSendWhereThePersonDropped) {
  auto host = startHost();
  ASSERT_TRUE(host);
  auto app = connectedTo(*host);
  auto view = makeUI();
  view->tab = kTabFiles;
  gx::Harness h({.size = {1200, 800}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  const gx::RectF remotePane = areaOf(h, view->remote->dnd.menuTag.tag());
  const gx::RectF localPane = areaOf(h, view->local->dnd.menuTag.tag());
  ASSERT_FALSE(remotePane.empty());
  ASSERT_FALSE(localPane.empty());

  drop(h, *view, *app, {localFile("onto-remote.txt", "remote pane")}, mid(remotePane));
  EXPECT_TRUE(arrived("/docs/onto-remote.txt", "remote pane"));

  drop(h, *view, *app, {localFile("onto-local.txt", "local pane")}, mid(localPane));
  EXPECT_EQ(app->files().view().local.note, "Drop files on the remote pane to send them.");

  view->tab = kTabChat;
  frame(h, *view, *app);
  drop(h, *view, *app, {localFile("from-chat.txt", "chat tab")}, {600, 400});
  EXPECT_TRUE(arrived("/docs/from-chat.txt", "chat tab")) << "another tab: the remote pane's folder";
  EXPECT_FALSE(std::filesystem::exists(hostRoot() + "/docs/onto-local.txt")) << "the local pane sent nothing";
}

TEST_F(DesktopDropTest, OnThePictureTheHostNamesTheFolderAndThePillShowsIt) {
  fakehost::Options options;
  options.files.dropTarget = "/inbox";
  // Kept unconfirmed, so the upload stays unfinished and the pill stays up while we look.
  options.files.faults.upload.verdict = fakehost::VerdictFault::Swallowed;
  options.script.video = {.codec = fakehost::VideoCodec::Jpeg, .pictures = 1};
  auto host = startHost(std::move(options));
  ASSERT_TRUE(host);
  auto app = connectedTo(*host);
  auto view = makeUI();
  gx::Harness h({.size = {1200, 800}});
  ASSERT_TRUE(eventually([&] {
    frame(h, *view, *app);
    return !areaOf(h, view->screenTag.tag()).empty();
  })) << "the picture is drawn";
  frame(h, *view, *app);
  const gx::RectF stage = areaOf(h, view->screenTag.tag());

  // Outside the picture (the header above the stage) the drop goes to the remote pane's folder.
  drop(h, *view, *app, {localFile("header.txt", "outside")}, {stage.min.x + 5, stage.min.y - 5});
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(hostRoot() + "/docs/header.txt.part"); }, 20s));

  drop(h, *view, *app, {localFile("picture.txt", "on the picture")}, mid(stage));
  EXPECT_TRUE(eventually([&] { return app->remotePaneSnapshot().note == "Dropped into /inbox"; }, 20s));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(hostRoot() + "/inbox/picture.txt.part"); }, 20s));
  EXPECT_EQ(takeFrameSnapshot(*app, view->files).dropDest, "/inbox");

  ASSERT_TRUE(eventually([&] {
    frame(h, *view, *app);
    return view->shelf->quiet.find("  →  /inbox") != std::string::npos;
  })) << view->shelf->quiet;
  EXPECT_EQ(view->shelf->quiet.rfind("⇅  ", 0), 0u) << view->shelf->quiet;
}

}  // namespace
}  // namespace viewerapp::testing_window
