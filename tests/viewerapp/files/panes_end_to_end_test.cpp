// Both panes' remote side over a real keyed session with the fake host on loopback sharing a
// folder: a Windows host's folders created, renamed, completed, deleted and gone up from, as the
// host's disk shows them; and a folder of 300,000 entries arriving whole in the pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakehost/fake_host.h"
#include "support/temp_dir.h"
#include "viewerapp/files/pane_fixture.h"

namespace viewerapp::testing_support {
namespace {

namespace fs = std::filesystem;

// A listing of 300,000 entries is some 20 MB of JSON, sealed, sent and decoded under the
// sanitizers: generous, as for a loaded machine.
constexpr auto kHugeListingWait = std::chrono::seconds(120);

class PanesEndToEndTest : public PaneTest {
 protected:
  void TearDown() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }

  // A host sharing share_ and a session with the real files object connected to it.
  std::shared_ptr<App> connectTo(fakehost::FileSideOptions files) {
    fakehost::Options options;
    files.root = share_.path();
    options.files = std::move(files);
    auto host = fakehost::FakeHost::start(options);
    EXPECT_TRUE(host) << host.error().text();
    if (!host) return nullptr;
    host_ = std::move(*host);
    AppServices with = services();
    with.makeFiles = [this](App& app) { return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_}); };
    auto app = makeApp("127.0.0.1", host_->port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    // The acceptance asks for the remembered folder; a browse made before its answer would be
    // superseded by it. Its request is the first the host receives.
    const auto asked = host_->log().waitFor(fakehost::isInbound("fs-list"), 15s);
    EXPECT_TRUE(asked) << "no listing asked for on acceptance";
    EXPECT_TRUE(asked && eventually([&] {
                  const remotePane pane = app->files().view().remote;
                  return pane.seq == asked->msg->ID && !pane.pending;
                })) << "the listing asked for on acceptance never came";
    return app;
  }

  static std::vector<std::string> namesOf(const remotePane& pane) {
    std::vector<std::string> out;
    for (const auto& e : pane.entries) out.push_back(e.Name);
    return out;
  }
  // Waits until the remote pane shows `path` with exactly these names.
  static bool shows(App& app, const std::string& path, const std::vector<std::string>& names) {
    return eventually([&] {
      const remotePane pane = app.files().view().remote;
      return !pane.pending && pane.path == path && namesOf(pane) == names;
    });
  }

  testsupport::TempDir share_;
  std::unique_ptr<fakehost::FakeHost> host_;
};

TEST_F(PanesEndToEndTest, AWindowsHostsFoldersMadeRenamedCompletedAndDeleted) {
  fs::create_directories(share_.file("C/Users/ana"));
  fs::create_directories(share_.file("C/Usage"));
  fs::create_directories(share_.file("C/Windows"));
  std::ofstream(share_.file("C/Users/notes.txt")) << "notes";
  auto app = connectTo({.mode = fakehost::PathMode::Windows});
  ASSERT_TRUE(app);
  Files& files = filesOf(*app);
  ASSERT_TRUE(shows(*app, "", {"C:\\"})) << "the drive list, asked for on acceptance";

  files.remoteBrowse("", "C:\\");
  ASSERT_TRUE(shows(*app, "C:\\", {"Usage", "Users", "Windows"}));
  files.computeRemoteSuggest("c:\\us");
  EXPECT_EQ(files.view().remote.sug, (std::vector<std::string>{"c:\\Usage", "c:\\Users"}));

  files.remoteBrowse("C:\\", "Users");
  ASSERT_TRUE(shows(*app, "C:\\Users", {"ana", "notes.txt"}));
  files.newRemoteFolder("C:\\Users", "Docs");
  EXPECT_TRUE(fs::is_directory(share_.file("C/Users/Docs")));
  ASSERT_TRUE(shows(*app, "C:\\Users", {"ana", "Docs", "notes.txt"}));
  files.renameRemote("C:\\Users", "Docs", "Papers");
  ASSERT_TRUE(shows(*app, "C:\\Users", {"ana", "Papers", "notes.txt"}));
  EXPECT_TRUE(fs::is_directory(share_.file("C/Users/Papers")));

  files.newRemoteFolder("C:\\Users", "ana");
  EXPECT_TRUE(files.view().remote.note.starts_with("ana: could not create the folder — ")) << files.view().remote.note;

  // Deletes are not awaited: the host's own listing of the folder shows them gone.
  const remotePane before = files.view().remote;
  files.deleteRemoteItems("C:\\Users", {wire::DirEntry{.Name = "Papers", .IsDir = true}, wire::DirEntry{.Name = "notes.txt"}});
  EXPECT_TRUE(eventually([&] { return files.view().remote.listVer >= before.listVer + 2; }));
  ASSERT_TRUE(shows(*app, "C:\\Users", {"ana"}));
  EXPECT_FALSE(fs::exists(share_.file("C/Users/Papers")));
  EXPECT_FALSE(fs::exists(share_.file("C/Users/notes.txt")));

  files.remoteUp();
  ASSERT_TRUE(shows(*app, "C:\\", {"Usage", "Users", "Windows"}));
  files.remoteUp();
  ASSERT_TRUE(shows(*app, "", {"C:\\"}));
}

TEST_F(PanesEndToEndTest, AFolderOf300000EntriesArrivesWhole) {
  fakehost::FileSideOptions files;
  files.faults.listing.generatedFolder = "/huge";
  ASSERT_EQ(files.faults.listing.generatedCount, 300'000);
  auto app = connectTo(files);
  ASSERT_TRUE(app);

  app->files().remoteBrowse("/", "huge");
  ASSERT_TRUE(eventually(
      [&] {
        const remotePane pane = app->files().view().remote;
        return pane.path == "/huge" && !pane.pending;
      },
      kHugeListingWait))
      << "the listing never arrived: " << app->files().view().remote.err;
  const remotePane pane = app->files().view().remote;
  EXPECT_EQ(pane.err, "");
  ASSERT_EQ(pane.entries.size(), 300'000u);
  EXPECT_EQ(pane.entries.front().Name, "file-000001.bin");
  EXPECT_EQ(pane.entries.back().Name, "file-300000.bin");
  EXPECT_EQ(pane.parent, "/");
}

}  // namespace
}  // namespace viewerapp::testing_support
