// Both panes' remote side over a real keyed session with the fake host on loopback sharing a
// folder: a Windows host's and a POSIX host's folders created, renamed, completed, deleted and
// gone up from, as the host's disk shows them, with the host's failures and the names no request
// may carry; the pane once the link is gone; and a folder of 300,000 entries arriving whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fakehost/fake_host.h"
#include "fakehost/file_listing.h"
#include "support/temp_dir.h"
#include "viewerapp/files/test_saver.h"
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
    endSessions();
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
    with.makeFiles = [this](App& app) { return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &testXferSaver()}); };
    auto app = makeApp("127.0.0.1", host_->port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    // The acceptance asks for the remembered folder; a browse made before its answer would be
    // superseded by it. Its request is the first the host receives.
    const auto asked = host_->log().waitFor(fakehost::isInbound("fs-list"), 15s);
    EXPECT_TRUE(asked) << "no listing asked for on acceptance";
    EXPECT_TRUE(asked && eventually([&] {
                  const remotePane pane = app->files().view().remote;
                  return pane.remoteSeq == asked->msg->ID && !pane.pending;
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

  // What passed between the viewer and the host, one line each, for a failure's message.
  std::string hostLog() const {
    std::string out;
    for (const auto& entry : host_->log().entries())
      out += fakehost::describe(entry, host_->log().origin()).substr(0, 200) + "\n";
    return out;
  }

  // The "fs-delete" requests the host received, in order.
  std::vector<std::string> deletesAsked() const {
    std::vector<std::string> out;
    for (const auto& entry : host_->log().entries())
      if (entry.direction == fakehost::Direction::In && entry.kind() == "fs-delete") out.push_back(entry.msg->Name);
    return out;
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

TEST_F(PanesEndToEndTest, APosixHostsFoldersWithFailuresAndRefusedNames) {
  fs::create_directories(share_.file("home/ana/docs"));
  fs::create_directories(share_.file("home/bob"));
  fs::create_directories(share_.file("homework"));
  fs::create_directories(share_.file("srv"));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(share_.file(std::string("home/ana/") + name)) << name;
  auto app = connectTo({.mode = fakehost::PathMode::Posix});
  ASSERT_TRUE(app);
  Files& files = filesOf(*app);
  ASSERT_TRUE(shows(*app, "", {"/"}));

  // Completion: folders only, in the host's order, as whole paths in the typed style.
  struct Typed {
    const char* text;
    std::vector<std::string> offered;
  };
  const std::vector<Typed> typed = {
      {"/ho", {"/home", "/homework"}},
      {"/home/", {"/home/ana", "/home/bob"}},
      {"/home/ana/D", {"/home/ana/docs"}},
      {"/home/ana/docs", {}},  // typed in full: nothing left to complete
      {"/nowhere/x", {}},      // the host's error offers nothing
  };
  for (const Typed& t : typed) {
    files.computeRemoteSuggest(t.text);
    EXPECT_EQ(files.view().remote.sug, t.offered) << t.text;
  }

  files.remoteBrowse("/", "home");
  ASSERT_TRUE(shows(*app, "/home", {"ana", "bob"}));
  files.remoteBrowse("/home", "ana");
  ASSERT_TRUE(shows(*app, "/home/ana", {"docs", "a.txt", "b.txt", "c.txt"}));
  files.newRemoteFolder("/home/ana", "new");
  ASSERT_TRUE(shows(*app, "/home/ana", {"docs", "new", "a.txt", "b.txt", "c.txt"}));
  files.renameRemote("/home/ana", "new", "old");
  ASSERT_TRUE(shows(*app, "/home/ana", {"docs", "old", "a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(fs::is_directory(share_.file("home/ana/old")));

  // The host's failures are the pane's note and leave the folder as it was.
  files.renameRemote("/home/ana", "gone", "back");
  EXPECT_TRUE(files.view().remote.note.starts_with("gone: rename failed — ")) << files.view().remote.note;

  // Names that would reach outside the folder never leave the viewer.
  host_->files()->resetCalls();
  files.newRemoteFolder("/home/ana", "../escape");
  EXPECT_EQ(files.view().remote.note, "../escape: not a valid name");
  files.renameRemote("/home/ana", "old", "..");
  EXPECT_EQ(files.view().remote.note, "..: not a valid name");
  EXPECT_EQ(host_->files()->callsStartingWith("fsx-"), 0);
  EXPECT_FALSE(fs::exists(share_.file("home/escape")));

  // Three deletes, the second failing on the host: its error is the note; the others are gone.
  files.deleteRemoteItems("/home/ana", {wire::DirEntry{.Name = "a.txt"}, wire::DirEntry{.Name = "missing.txt"},
                                        wire::DirEntry{.Name = "c.txt"}});
  ASSERT_TRUE(shows(*app, "/home/ana", {"docs", "old", "b.txt"}));
  EXPECT_TRUE(eventually([&] { return files.view().remote.note.starts_with("missing.txt: "); }))
      << files.view().remote.note;
  EXPECT_EQ(deletesAsked(), (std::vector<std::string>{"a.txt", "missing.txt", "c.txt"}));
  EXPECT_TRUE(fs::exists(share_.file("home/ana/b.txt")));

  files.remoteUp();
  ASSERT_TRUE(shows(*app, "/home", {"ana", "bob"}));
  files.remoteUp();
  ASSERT_TRUE(shows(*app, "/", {"home", "homework", "srv"}));
  files.remoteUp();
  ASSERT_TRUE(shows(*app, "", {"/"}));
  files.renameRemote("", "home", "house");
  EXPECT_EQ(files.view().remote.note, "This PC lists the drives — open one before creating, renaming or deleting.");
  EXPECT_EQ(host_->files()->callsStartingWith("fsx-"), 0);
}

TEST_F(PanesEndToEndTest, HostileNamesInAListingAreShownButNeverAskedFor) {
  fs::create_directories(share_.file("odd"));
  fakehost::FileSideOptions options{.mode = fakehost::PathMode::Posix};
  options.faults.listing.hostileNames = true;
  auto app = connectTo(options);
  ASSERT_TRUE(app);
  Files& files = filesOf(*app);
  files.remoteBrowse("/", "odd");
  ASSERT_TRUE(eventually([&] { return files.view().remote.path == "/odd" && !files.view().remote.pending; }))
      << hostLog();
  const std::vector<wire::DirEntry> shown = files.view().remote.entries;
  ASSERT_EQ(shown.size(), fakehost::hostileNames().size());

  // Deleting them all: only the names that stay inside the folder are sent.
  files.deleteRemoteItems("/odd", shown);
  const std::set<std::string> refused = {"slash/inside", "back\\slash", std::string("nul\0inside", 10), "..", "."};
  std::vector<std::string> single;
  for (const auto& entry : shown)
    if (!refused.contains(entry.Name)) single.push_back(entry.Name);
  ASSERT_EQ(single.size(), 6u) << "the host's list of hostile names changed";
  EXPECT_TRUE(eventually([&] { return deletesAsked().size() == single.size(); }));
  EXPECT_EQ(deletesAsked(), single);
  EXPECT_TRUE(fs::is_directory(share_.file("odd")));
}

TEST_F(PanesEndToEndTest, WithoutALinkThePaneSaysNotConnectedAndNothingIsAsked) {
  fs::create_directories(share_.file("srv/data"));
  auto app = connectTo({.mode = fakehost::PathMode::Posix});
  ASSERT_TRUE(app);
  Files& files = filesOf(*app);
  files.remoteBrowse("/", "srv");
  ASSERT_TRUE(shows(*app, "/srv", {"data"})) << hostLog();

  app->disconnect();
  ASSERT_TRUE(eventually([&] { return app->state() != kStateConnected; }));
  files.remoteBrowse("/srv", "");
  remotePane pane = files.view().remote;
  EXPECT_EQ(pane.err, "Not connected.");
  EXPECT_FALSE(pane.pending);

  host_->files()->resetCalls();
  files.newRemoteFolder("/srv", "more");
  EXPECT_TRUE(files.view().remote.note.starts_with("more: could not create the folder — ")) << files.view().remote.note;
  files.deleteRemoteItems("/srv", {wire::DirEntry{.Name = "data", .IsDir = true}});
  files.computeRemoteSuggest("/s");
  EXPECT_EQ(files.view().remote.sug, std::vector<std::string>{});
  EXPECT_EQ(host_->files()->callCounts().size(), 0u) << "nothing reached the host";
  EXPECT_TRUE(fs::is_directory(share_.file("srv/data")));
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
