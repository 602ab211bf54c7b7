// The preference files over time and between programs: a file found damaged at one start after
// another keeps every copy set aside before, and two viewer programs saving into one
// configuration folder at once keep each other's keys, grants, recent hosts, remembered folders
// and the home's recent computers.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "platform/credential_store.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/home_prefs_saver.h"
#include "viewerapp/session/lock_holder.h"
#include "viewerapp/session/prefs_fixture.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::entry;
using testing_support::PrefsTest;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The person's book and keys, then a start that finds both files cut in half, then another start
// that finds the fresh files damaged again: what the first start set aside is still there, and
// the quiet log names each copy.
TEST_F(PrefsTest, FilesDamagedAtTwoStartsInARowKeepBothCopies) {
  const std::string secrets = temp_.file("config/qvr-viewer-secrets.json");
  std::vector<base::SavedThing> reported;
  auto store = storeOverSecretsFile(secrets, reported);
  ASSERT_TRUE(store->savePrefsField([](Prefs& p) {
    for (int i = 0; i < 20; ++i) {
      const std::string host = "10.0.0." + std::to_string(i);
      p.e2eKeys[host] = "key-" + std::to_string(i);
      p.book.push_back(entry(host, "Desk " + std::to_string(i)));
    }
  }));
  const std::string files[] = {secrets, path()};
  std::vector<std::string> halves;
  for (const std::string& file : files) {
    const std::string full = readText(file);
    ASSERT_NE(full.find("10.0.0.19"), std::string::npos) << file;
    halves.push_back(full.substr(0, full.size() / 2));
  }

  dbg::QuietLog quiet({.dir = [this] { return temp_.path(); }, .programName = std::string("zvn-viewer")});
  quiet.setOn(true);
  const auto startsAfter = [&](const std::vector<std::string>& contents) {
    for (size_t i = 0; i < contents.size(); ++i) writeText(files[i], contents[i]);
    // The save every start makes (the old custom relay is forgotten).
    auto saved = store->savePrefsField([](Prefs& p) { p.relay.clear(); });
    ASSERT_TRUE(saved) << saved.error().text();
  };
  startsAfter(halves);
  startsAfter({"{", "{"});
  quiet.setOn(false);

  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(readText(files[i] + ".bad"), halves[i]) << "the first start's copy, with the person's entries";
    EXPECT_EQ(readText(files[i] + ".bad.1"), "{") << "the second start's copy";
  }
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(store->loadPrefs().e2eKeys.empty()) << "the damaged files held nothing readable";
  // The copies' names as the quiet log keeps them (its copy of the standard log hides the name
  // that ends in a file-name extension, ".bad", as it hides every file name).
  const std::string log = readText(temp_.file(dbg::kLogName));
  for (const char* named : {"it is kept as qvr-viewer-secrets.json.bad.1 beside it",
                            "it is kept as qvr-viewer-prefs.json.bad.1 beside it", "it is kept as <file>.bad beside it"})
    EXPECT_NE(log.find(named), std::string::npos) << named << " in\n" << log;
}

// Two viewers started at once on one configuration folder, each saving the keys, grants, recent
// hosts and remembered folders of its own hosts in 250 rounds, and connecting to computers of its
// own from the home: their saves come between each other's all through the run (each program
// finds the other's keys changed at most of its looks), and every save keeps what the other
// wrote meanwhile. (250 rounds: the run's every kind of save, the folders' last ten rounds
// included, at a quarter of the time of a thousand.)
TEST(PrefsSharedFiles, TwoViewerProgramsSavingAtOnceKeepEachOthersEntries) {
  testsupport::TempDir dir;
  constexpr int kRounds = 250;
  constexpr int kSessions = 10;   // the program's sessions, one per host
  constexpr int kKeyHosts = 100;  // the hosts it saves keys for, one after another
  const std::vector<std::string> names{"a", "b"};
  std::vector<std::unique_ptr<base::Process>> viewers;
  for (const std::string& name : names) {
    auto viewer = base::Process::spawn({.argv = {ZVN_PREFSSAVE_PROGRAM, name, std::to_string(kRounds)},
                                        .extraEnvironment = {"XDG_CONFIG_HOME=" + dir.path(), "HOME=" + dir.path(),
                                                             "TMPDIR=" + dir.path()}});
    ASSERT_TRUE(viewer) << viewer.error().text();
    viewers.push_back(std::move(*viewer));
  }
  for (auto& viewer : viewers) {
    auto status = viewer->wait(240s);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->success()) << viewer->output();
    const std::vector<std::string> lines = base::split(base::trimSpace(viewer->output()), "\n");
    EXPECT_EQ(lines.front(), dir.file(kPrefsFileName)) << "the file of the configuration folder";
    int between = 0, looks = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "others saved between %d of %d", &between, &looks), 2)
        << viewer->output();
    EXPECT_EQ(looks, kRounds / 10);
    EXPECT_GE(between * 2, looks) << "the other program's saves came between this one's only at " << between
                                  << " of " << looks << " looks";
  }

  PrefsStoreOptions options;
  options.path = dir.file(kPrefsFileName);
  options.credentials = platform::newFileCredentialStore(dir.file(platform::kSecretsFileName));
  options.setQuiet = [](bool) {};
  const Prefs stored = PrefsStore(std::move(options)).readPrefsRaw();

  std::vector<std::string> lostKeys, lostGrants, lostFolders;
  std::set<std::string> booked, wantBooked;
  for (const BookEntry& e : stored.book) booked.insert(e.addr);
  for (const std::string& name : names) {
    for (int keyHost = 0; keyHost < kKeyHosts; ++keyHost) {
      const std::string host = name + "-key-" + std::to_string(keyHost);
      const int lastRound = (kRounds - 1 - keyHost) / kKeyHosts * kKeyHosts + keyHost;  // the host's last key
      const auto key = stored.e2eKeys.find(host);
      if (key == stored.e2eKeys.end() || key->second != "key-" + name + "-" + std::to_string(lastRound))
        lostKeys.push_back(host);
    }
    for (int session = 0; session < kSessions; ++session) {
      const std::string host = name + "-host-" + std::to_string(session);
      wantBooked.insert(host);
      const int lastRound = kRounds - kSessions + session;  // the session's last grant
      const auto grant = stored.grants.find(host);
      if (grant == stored.grants.end() || grant->second != "grant-" + name + "-" + std::to_string(lastRound))
        lostGrants.push_back(host);
      const auto folder = stored.remotePaths.find(host);
      if (folder == stored.remotePaths.end() || folder->second != "/" + name + "/folder-" + std::to_string(lastRound))
        lostFolders.push_back(host);
    }
  }
  EXPECT_EQ(stored.e2eKeys.size(), names.size() * kKeyHosts);
  EXPECT_TRUE(lostKeys.empty()) << lostKeys.size() << " keys lost or older, the first " << lostKeys.front();
  EXPECT_TRUE(lostGrants.empty()) << lostGrants.size() << " grants lost or older, the first " << lostGrants.front();
  EXPECT_EQ(booked, wantBooked) << "recent hosts of one program were written over by the other";
  EXPECT_TRUE(lostFolders.empty()) << lostFolders.size() << " remembered folders lost or older, the first "
                                   << lostFolders.front();

  // The home's recent computers: each program's three.
  std::set<std::string> computers, wantComputers;
  for (const zvnRecent& recent : loadZVNHomePrefs(zvnHomePrefsFileFrom(dir.path(), "")).Recents)
    computers.insert(recent.Target);
  for (const std::string& name : names) {
    for (int computer = 0; computer < 3; ++computer) wantComputers.insert(name + "-pc-" + std::to_string(computer));
  }
  EXPECT_EQ(computers, wantComputers) << "the home's recent computers of one program were written over by the other";
}

// Viewer programs that have worked in a session each (a key, a grant, a recent host, a remote
// and a local folder, a pane layout, a window size), with the preference file damaged or deleted
// while they run, then closed one after the other: the file holds every program's folders, book
// entries, keys and grants, and a layout and window size one of them had, the damaged file is
// kept as ".bad".
TEST(PrefsSharedFiles, AFileDamagedOrDeletedWhileProgramsRunKeepsWhatEachHeld) {
  const struct {
    const char* name;
    std::vector<std::string> programs;
    bool deleted;
    bool lockHeldElsewhere = false;  // each close then writes without the lock file
  } cases[] = {
      {"one program, damaged", {"a"}, false},
      {"two programs, damaged", {"a", "b"}, false},
      {"two programs, deleted", {"a", "b"}, true},
      {"two programs, damaged, the lock file held by a third", {"a", "b"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string file = dir.file(kPrefsFileName);
    std::vector<std::unique_ptr<base::Process>> viewers;
    std::map<std::string, int> widths;
    for (const std::string& name : c.programs) {
      widths[name] = 800 + 100 * static_cast<int>(widths.size());
      auto viewer = base::Process::spawn(
          {.argv = {ZVN_PREFSSAVE_PROGRAM, "--session", name, std::to_string(widths[name])},
           .extraEnvironment = {"XDG_CONFIG_HOME=" + dir.path(), "HOME=" + dir.path(), "TMPDIR=" + dir.path()},
           .stdinMode = base::StdinMode::Pipe});
      ASSERT_TRUE(viewer) << viewer.error().text();
      viewers.push_back(std::move(*viewer));
    }
    for (auto& viewer : viewers) {
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      while (viewer->output().find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
      ASSERT_NE(viewer->output().find("ready\n"), std::string::npos) << viewer->output();
    }

    const std::string whole = readText(file);
    ASSERT_NE(whole, "");
    const std::string damaged = whole.substr(0, whole.size() / 2);
    if (c.deleted) fs::remove(file);
    else writeText(file, damaged);
    std::optional<testing_support::LockHolder> third;
    if (c.lockHeldElsewhere) third.emplace(file + kPrefsLockSuffix);
    for (auto& viewer : viewers) {
      ASSERT_TRUE(viewer->writeStdin("close\n"));
      auto status = viewer->wait(120s);
      ASSERT_TRUE(status) << status.error().text();
      EXPECT_TRUE(status->success()) << viewer->output();
    }

    PrefsStoreOptions options;
    options.path = file;
    options.credentials = platform::newFileCredentialStore(dir.file(platform::kSecretsFileName));
    options.setQuiet = [](bool) {};
    const Prefs stored = PrefsStore(std::move(options)).readPrefsRaw();
    std::set<std::string> booked, wantBooked;
    for (const BookEntry& e : stored.book) booked.insert(e.addr);
    std::set<std::pair<int, int>> sizes;
    for (const std::string& name : c.programs) {
      SCOPED_TRACE(name);
      const std::string host = name + "-host";
      wantBooked.insert(host);
      sizes.insert({widths[name], 600});
      EXPECT_EQ(stored.remotePaths.contains(host) ? stored.remotePaths.at(host) : "", "/" + name + "/folder");
      EXPECT_EQ(stored.e2eKeys.contains(name + "-key") ? stored.e2eKeys.at(name + "-key") : "", "key-" + name);
      EXPECT_EQ(stored.grants.contains(host) ? stored.grants.at(host) : "", "grant-" + name);
    }
    EXPECT_EQ(booked, wantBooked);
    EXPECT_EQ(stored.remotePaths.size(), c.programs.size());
    // One value for all programs: the window and the panes of one of them.
    EXPECT_TRUE(sizes.contains({stored.winW, stored.winH})) << stored.winW << " x " << stored.winH;
    const std::string owner = stored.localPath.size() > 1 ? stored.localPath.substr(1, 1) : "";
    ASSERT_TRUE(widths.contains(owner)) << "local folder \"" << stored.localPath << "\"";
    EXPECT_EQ(stored.localPath, "/" + owner + "/local");
    EXPECT_EQ(stored.panes.localSortKey, 1);
    EXPECT_FALSE(stored.panes.localSortAsc);
    ASSERT_EQ(stored.panes.localCols.size(), 3u);
    std::set<int> firstColumns;
    for (const auto& [name, width] : widths) firstColumns.insert(width / 10);
    EXPECT_TRUE(firstColumns.contains(stored.panes.localCols[0])) << stored.panes.localCols[0];
    if (c.deleted) {
      EXPECT_FALSE(fs::exists(file + ".bad"));
    } else {
      EXPECT_EQ(readText(file + ".bad"), damaged);
    }
  }
}

// Two viewers on one configuration folder, each closed right after a host accepted it (its
// grant, the folder listed, the book entry and the home's computer saved in the background),
// while a third program is in the middle of a save of both files: once it lets go, the two
// take turns, and when they have ended the files hold both programs' changes; each ended
// within 3 s of its close.
TEST(PrefsSharedFiles, TwoViewerProgramsClosingRightAfterAcceptanceKeepEachOthersFoldersAndGrants) {
  testsupport::TempDir dir;
  const std::string prefsFile = dir.file(kPrefsFileName);
  const std::string homeFile = zvnHomePrefsFileFrom(dir.path(), "");
  testing_support::LockHolder prefsHeld(prefsFile + kPrefsLockSuffix);
  testing_support::LockHolder homeHeld(homeFile + kHomePrefsLockSuffix);
  ASSERT_TRUE(prefsHeld.held() && homeHeld.held());

  const std::vector<std::string> names{"a", "b"};
  std::vector<std::unique_ptr<base::Process>> viewers;
  for (const std::string& name : names) {
    auto viewer = base::Process::spawn({.argv = {ZVN_PREFSSAVE_PROGRAM, "--close", name},
                                        .extraEnvironment = {"XDG_CONFIG_HOME=" + dir.path(), "HOME=" + dir.path(),
                                                             "TMPDIR=" + dir.path()}});
    ASSERT_TRUE(viewer) << viewer.error().text();
    viewers.push_back(std::move(*viewer));
  }
  const auto closing = [&] {
    return std::any_of(viewers.begin(), viewers.end(),
                       [](const auto& viewer) { return viewer->output().find("closing\n") != std::string::npos; });
  };
  ASSERT_TRUE(testsupport::eventually(closing, 60s, 5ms)) << viewers[0]->output() << viewers[1]->output();
  // The third program's save goes on a while after the first close began (not long enough to
  // run out its wait for the locks: one that did would write beside the other's cycle).
  std::this_thread::sleep_for(300ms);
  prefsHeld.letGo();
  homeHeld.letGo();

  for (auto& viewer : viewers) {
    auto status = viewer->wait(60s);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->success()) << viewer->output();
    const std::string out = viewer->output();
    const size_t ended = out.find("ended after ");
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_LT(std::stoi(out.substr(ended + 12)), 3000) << out;
    EXPECT_EQ(out.find("not written"), std::string::npos) << out;
  }

  PrefsStoreOptions options;
  options.path = prefsFile;
  options.credentials = platform::newFileCredentialStore(dir.file(platform::kSecretsFileName));
  options.setQuiet = [](bool) {};
  const Prefs stored = PrefsStore(std::move(options)).readPrefsRaw();
  const zvnHomePrefs home = loadZVNHomePrefs(homeFile);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string host = name + "-host";
    EXPECT_EQ(stored.grants.count(host) ? stored.grants.at(host) : "", "grant-" + name);
    EXPECT_EQ(stored.remotePaths.count(host) ? stored.remotePaths.at(host) : "", "/" + name + "/folder");
    EXPECT_TRUE(std::any_of(stored.book.begin(), stored.book.end(),
                            [&](const BookEntry& e) { return e.addr == host; }))
        << "the book entry";
    EXPECT_TRUE(std::any_of(home.Recents.begin(), home.Recents.end(),
                            [&](const zvnRecent& r) { return r.Target == name + "-pc"; }))
        << "the home's computer";
  }
}

}  // namespace
}  // namespace viewerapp
