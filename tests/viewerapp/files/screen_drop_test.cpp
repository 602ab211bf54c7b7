// Files dropped on the remote picture, against the fake host program on loopback: they go to the
// folder the host names under the drop point, which the remote note and the frame's copy then
// name; when the host names none, the reason is logged and they go to the remote pane's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "fakehost/fake_host.h"
#include "fakehost/message_log.h"
#include "support/temp_dir.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

class ScreenDropTest : public TransferTest {
 protected:
  ScreenDropTest() {
    std::filesystem::create_directories(hostRoot() + "/inbox");
    std::filesystem::create_directories(hostRoot() + "/docs");
  }
  ~ScreenDropTest() override { endSessions(); }

  std::string hostRoot() const { return temp_.file("host"); }

  std::unique_ptr<fakehost::FakeHost> startHost(std::string dropTarget, fakehost::FileFaults faults = {}) {
    fakehost::Options options;
    options.files.root = hostRoot();
    options.files.dropTarget = std::move(dropTarget);
    options.files.faults = std::move(faults);
    options.logTraffic = false;
    options.onMessage = [this](fakehost::HostSession&, const fakehost::LogEntry& entry) {
      if (!entry.msg || entry.msg->Kind != "fsx-droptarget") return;
      std::lock_guard lock(mutex_);
      points_.emplace_back(entry.msg->X, entry.msg->Y);
    };
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }

  std::shared_ptr<App> connected(fakehost::FakeHost& host) {
    AppServices with = services();
    with.makeFiles = [this](App& app) {
      return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &saver_});
    };
    auto app = makeApp("127.0.0.1", host.port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    return app;
  }

  // The session lists its own start folder once accepted, and that answer may come after ours:
  // ask until the pane stays on `folder` (a late unasked listing no longer replaces it then).
  static bool showRemote(App& app, const std::string& folder) {
    return eventually([&] {
      const remotePane pane = app.remotePaneSnapshot();
      if (pane.path == folder && !pane.pending) return true;
      if (!pane.pending) app.files().remoteBrowse(folder, "");
      return false;
    });
  }

  std::vector<std::pair<double, double>> askedPoints() {
    std::lock_guard lock(mutex_);
    return points_;
  }

  bool arrived(const std::string& hostPath, const std::string& content) {
    return eventually([&] { return readFile(hostRoot() + hostPath) == content; }, 20s);
  }

  std::mutex mutex_;
  std::vector<std::pair<double, double>> points_;  // (mutex_) the points the host was asked about
  testsupport::TempDir transfersDir_;
  // Rows left unfinished here are offered to no other test.
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
};

TEST_F(ScreenDropTest, FilesGoToTheFolderTheHostNamesUnderThePoint) {
  // The uploads stay unconfirmed, so no relisting of the pane clears the note while we look.
  fakehost::FileFaults faults;
  faults.upload.verdict = fakehost::VerdictFault::Swallowed;
  auto host = startHost("/inbox", faults);
  ASSERT_TRUE(host);
  auto app = connected(*host);
  ASSERT_TRUE(showRemote(*app, "/docs"));
  const base::SteadyTime before = app->clock().now();

  filesOf(*app).uploadDroppedOnScreen({writeFile("a.txt", "alpha"), writeFile("b.txt", "bravo")}, 0.25, 0.5);

  EXPECT_TRUE(arrived("/inbox/a.txt.part", "alpha"));
  EXPECT_TRUE(arrived("/inbox/b.txt.part", "bravo"));
  EXPECT_FALSE(std::filesystem::exists(hostRoot() + "/docs/a.txt.part")) << "not the pane's folder";
  EXPECT_EQ(app->remotePaneSnapshot().note, "Dropped into /inbox");
  const Files::dropDestination dest = filesOf(*app).lastDropDestination();
  EXPECT_EQ(dest.path, "/inbox");
  EXPECT_GE(dest.at, before);
  EXPECT_EQ(askedPoints(), (std::vector<std::pair<double, double>>{{0.25, 0.5}}));
}

TEST_F(ScreenDropTest, WithoutANamedFolderTheDropGoesToTheRemotePanesFolder) {
  auto host = startHost("");  // the host answers every drop target with an error
  ASSERT_TRUE(host);
  auto app = connected(*host);
  ASSERT_TRUE(showRemote(*app, "/docs"));

  filesOf(*app).uploadDroppedOnScreen({writeFile("c.txt", "charlie")}, 0.5, 0.5);

  EXPECT_TRUE(arrived("/docs/c.txt", "charlie"));
  EXPECT_TRUE(logHasPart(*app, "drop target not known (fakehost: no folder lies under that point) — sending to "
                               "the open remote folder"));
  EXPECT_TRUE(filesOf(*app).lastDropDestination().path.empty()) << "the pill names no folder";
  EXPECT_NE(app->remotePaneSnapshot().note.rfind("Dropped into", 0), 0u);
}

}  // namespace
}  // namespace viewerapp::testing_support
