#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/credential_store.h"
#include "viewerapp/session/peer_prefs.h"
#include "support/eventually.h"
#include "viewerapp/session/prefs_fixture.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;
using testing_support::PrefsTest;
using testing_support::entry;

TEST_F(PrefsTest, NoFileGivesDefaults) {
  const Prefs loaded = store_->loadPrefs();
  EXPECT_EQ(loaded, Prefs{});
  EXPECT_TRUE(loaded.dark);
  EXPECT_TRUE(loaded.panes.localSortAsc);
  EXPECT_TRUE(loaded.panes.remoteSortAsc);
  EXPECT_EQ(loaded.host, "");
  EXPECT_EQ(loaded.port, 0);
  EXPECT_EQ(prefsPath(), path());
}

TEST_F(PrefsTest, FileFormatOrderAndSecretsInTheCredentialItem) {
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) {
    p.host = "1234567890";
    p.port = 9150;
    p.nicks = {{"b", "Bee"}, {"a", "Ay"}};
    p.panes.remoteSortKey = 2;
    p.panes.localCols = {100, 120, 90};
    p.e2ePin = "123456";
    p.e2eKeys = {{"1234567890", "k1"}};
    p.grants = {{"1234567890", "g1"}};
    p.book = {BookEntry{"1234567890", "Office", "", false, 1700000000, "LAN"}};
    p.uiScale = 1.15;
    p.menuDocks = {{"screen", "bar"}};
    p.lang = "da";
  }));
  EXPECT_EQ(readPrefsFile(), R"({
  "dark": true,
  "host": "1234567890",
  "port": 9150,
  "localPath": "",
  "remotePath": "",
  "nicks": {
    "a": "Ay",
    "b": "Bee"
  },
  "localSortAsc": true,
  "remoteSortKey": 2,
  "remoteSortAsc": true,
  "localCols": [
    100,
    120,
    90
  ],
  "book": [
    {
      "addr": "1234567890",
      "name": "Office",
      "lastSeen": 1700000000,
      "lastPath": "LAN"
    }
  ],
  "uiScale": 1.15,
  "menuDocks": {
    "screen": "bar"
  },
  "lang": "da",
  "writeOrder": {
    "host": 1700000000000000,
    "lang": 1700000000000000,
    "localCols": 1700000000000000,
    "port": 1700000000000000,
    "remoteSortKey": 1700000000000000,
    "uiScale": 1700000000000000,
    "book": {
      "1234567890": 1700000000000000
    },
    "menuDocks": {
      "screen": 1700000000000000
    },
    "nicks": {
      "a": 1700000000000000,
      "b": 1700000000000000
    }
  }
})");
  EXPECT_EQ(credentials_->item(), R"({
  "e2ePin": "123456",
  "e2eKeys": {
    "1234567890": "k1"
  },
  "grants": {
    "1234567890": "g1"
  }
})");
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const auto& entry : fs::directory_iterator(temp_.file("config")))
    EXPECT_EQ(entry.path().filename().string().rfind(".zvn-prefs-", 0), std::string::npos) << "temporary file left";

  const Prefs loaded = store_->loadPrefs();
  EXPECT_EQ(loaded.e2ePin, "123456");
  EXPECT_EQ(loaded.grants.at("1234567890"), "g1");
  EXPECT_EQ(loaded.book.at(0).lastPath, "LAN");
}

TEST_F(PrefsTest, SecretsLeaveAnOldFileAtTheNextWrite) {
  writePrefsFile(R"({"host":"h","e2ePin":"111111","e2eKeys":{"h":"old"},"grants":{"h":"tok"},"Unknown":1})");
  Prefs loaded = store_->loadPrefs();
  EXPECT_EQ(loaded.e2ePin, "111111");
  EXPECT_EQ(loaded.e2eKeys.at("h"), "old");

  // The credential item's members replace the file's.
  credentials_->setItem(R"({"e2eKeys":{"h":"new"}})");
  loaded = store_->loadPrefs();
  EXPECT_EQ(loaded.e2eKeys.at("h"), "new");
  EXPECT_EQ(loaded.e2ePin, "111111");

  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.railFolded = true; }));
  const std::string file = readPrefsFile();
  for (const char* secret : {"e2ePin", "e2eKeys", "grants", "111111", "tok", "Unknown"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  EXPECT_FALSE(fs::exists(path() + ".bad")) << "unknown keys are dropped by design, not kept aside";
  loaded = store_->loadPrefs();
  EXPECT_EQ(loaded.e2ePin, "111111");
  EXPECT_EQ(loaded.e2eKeys.at("h"), "new");
  EXPECT_EQ(loaded.grants.at("h"), "tok");
}

TEST_F(PrefsTest, FreshInstallFieldSaveKeepsTrueDefaults) {
  store_->setRailFolded(true);
  ASSERT_TRUE(saved(*store_));
  auto written = base::parseJson(readPrefsFile());
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["dark"], true);
  EXPECT_EQ((*written)["localSortAsc"], true);
  EXPECT_EQ((*written)["remoteSortAsc"], true);
  EXPECT_EQ((*written)["railFolded"], true);

  // An older file without those keys keeps them true as well.
  writePrefsFile(R"({"host":"h"})");
  store_->setRailFolded(false);
  ASSERT_TRUE(saved(*store_));
  EXPECT_TRUE(store_->loadPrefs().dark);
  EXPECT_TRUE(store_->loadPrefs().panes.remoteSortAsc);
}

TEST_F(PrefsTest, CorruptFileIsKeptAsideBeforeTheFirstLossyWrite) {
  struct Case {
    const char* name;
    std::string file;
    bool keptAside;
    std::string wantHost;
  } cases[] = {
      {"not json", "{\"host\": \"h\", oops", true, ""},
      {"not an object", "[1, 2]", true, ""},
      {"wrong member type", R"({"host":"kept","port":"9150","nicks":{"a":"A","b":7}})", true, "kept"},
      {"clean", R"({"host":"clean"})", false, "clean"},
      {"empty file", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path() + ".bad");
    writePrefsFile(c.file);
    EXPECT_EQ(store_->loadPrefs().host, c.wantHost) << "what decodes is kept";
    ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.quietLog = true; }));
    EXPECT_EQ(fs::exists(path() + ".bad"), c.keptAside);
    if (c.keptAside) {
      std::ifstream in(path() + ".bad", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    }
    EXPECT_EQ(store_->loadPrefs().host, c.wantHost);
    // The second write has nothing left to lose: the copy stays as it was.
    fs::remove(path() + ".bad");
    ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.quietLog = false; }));
    EXPECT_FALSE(fs::exists(path() + ".bad"));
  }
}

TEST_F(PrefsTest, UnreadableFileIsMovedAsideWhole) {
  writePrefsFile(R"({"host":"big"})");
  ASSERT_EQ(::truncate(path().c_str(), kMaxPrefsBytes + 1), 0);
  EXPECT_EQ(store_->loadPrefs(), Prefs{}) << "an unreadable file reads as defaults";
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.host = "new"; }));
  EXPECT_EQ(fs::file_size(path() + ".bad"), kMaxPrefsBytes + 1);
  EXPECT_EQ(store_->loadPrefs().host, "new");
}

TEST_F(PrefsTest, CredentialItemIsNeverLostOnASave) {
  // An item that cannot be read: the save fails and touches neither the item nor the file.
  writePrefsFile(R"({"host":"before"})");
  credentials_->setItem(R"({"e2ePin":"222222"})");
  credentials_->setFailLoad(true);
  EXPECT_FALSE(store_->savePrefsField([](Prefs& p) { p.host = "after"; }));
  credentials_->setFailLoad(false);
  EXPECT_EQ(credentials_->item(), R"({"e2ePin":"222222"})");
  EXPECT_EQ(store_->loadPrefs().host, "before");

  // An item that does not decode is kept aside first.
  credentials_->setItem("garbage");
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.host = "after"; }));
  EXPECT_EQ(credentials_->keptCopy(), "garbage");

  // A failed credential save leaves the file as it was.
  credentials_->setFailSave(true);
  EXPECT_FALSE(store_->savePrefsField([](Prefs& p) { p.host = "lost"; }));
  EXPECT_EQ(store_->loadPrefs().host, "after");
}

// The real secrets file: one the store cannot read (over its size cap, a symbolic link, a FIFO)
// used to stay in place and make every later save fail without a word.
TEST_F(PrefsTest, SecretsFileThatCannotBeReadIsKeptAsideAndTheSaveGoesThrough) {
  const std::string secrets = temp_.file("config/qvr-viewer-secrets.json");
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::file_type kept;
  } cases[] = {
      {"over the size cap",
       [&] { std::ofstream(secrets, std::ios::binary) << std::string(platform::kMaxItemBytes + 1, ' '); },
       fs::file_type::regular},
      {"a symbolic link",
       [&] {
         std::ofstream(temp_.file("elsewhere.json")) << R"({"e2ePin":"000000"})";
         fs::create_symlink(temp_.file("elsewhere.json"), secrets);
       },
       fs::file_type::symlink},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(secrets.c_str(), 0600), 0); }, fs::file_type::fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(secrets);
    fs::remove(secrets + ".bad");
    c.make();
    std::vector<base::SavedThing> reported;
    auto owned = storeOverSecretsFile(secrets, reported);
    PrefsStore& store = *owned;

    auto saved = store.savePrefsField([](Prefs& p) { p.e2ePin = "654321"; });
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(fs::symlink_status(secrets + ".bad").type(), c.kept) << "kept as it was";
    EXPECT_EQ(store.loadPrefs().e2ePin, "654321");
  }
}

TEST_F(PrefsTest, AFailedSaveIsReported) {
  // A folder where the file goes is never moved aside, and cannot be replaced, not even by root.
  fs::create_directories(path() + "/inside");
  std::vector<std::pair<base::SavedThing, std::string>> reported;
  PrefsStoreOptions options;
  options.path = path();
  options.credentials = credentials_;
  options.setQuiet = [](bool) {};
  options.reportSaveFailure = [&](base::SavedThing thing, const base::Error& error) {
    reported.emplace_back(thing, error.text());
  };
  PrefsStore store(std::move(options));
  EXPECT_FALSE(store.savePrefsField([](Prefs& p) { p.railFolded = true; }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, base::SavedThing::Preferences);
  EXPECT_NE(reported[0].second.find(path()), std::string::npos) << reported[0].second;

  credentials_->setFailSave(true);
  fs::remove_all(path());
  EXPECT_FALSE(fs::exists(path() + ".bad"));
  EXPECT_FALSE(store.savePrefsField([](Prefs& p) { p.railFolded = true; }));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].first, base::SavedThing::Secrets);
}

// A save that the next start could not read back is refused before anything is written: a start
// sets an unreadable file aside, and everything it held with it (recents, host, saved keys).
TEST_F(PrefsTest, ASaveTooLargeToReadBackIsRefusedBeforeItIsWritten) {
  const std::string secrets = temp_.file("config/qvr-viewer-secrets.json");
  std::vector<base::SavedThing> reported;
  auto owned = storeOverSecretsFile(secrets, reported);
  PrefsStore& store = *owned;
  ASSERT_TRUE(store.savePrefsField([](Prefs& p) {
    p.host = "desk.example";
    p.e2eKeys["keep-me.example"] = "999999";
  }));
  const std::string fileBefore = readPrefsFile();
  const std::string secretsBefore = base::readFile(secrets).value_or("");
  ASSERT_NE(secretsBefore, "");

  const struct {
    const char* name;
    std::function<void(Prefs&)> change;
    base::SavedThing thing;
  } cases[] = {
      {"the file", [](Prefs& p) { p.nicks["big"] = std::string(kMaxPrefsBytes, 'n'); }, base::SavedThing::Preferences},
      {"the secret members", [](Prefs& p) { p.grants["big"] = std::string(platform::kMaxItemBytes, 'g'); },
       base::SavedThing::Secrets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    EXPECT_FALSE(store.savePrefsField(c.change));
    EXPECT_EQ(reported, (std::vector<base::SavedThing>{c.thing}));
    EXPECT_EQ(readPrefsFile(), fileBefore);
    EXPECT_EQ(base::readFile(secrets).value_or(""), secretsBefore);
    const Prefs next = store.loadPrefs();
    EXPECT_EQ(next.host, "desk.example");
    EXPECT_EQ(next.e2eKeys.at("keep-me.example"), "999999");
    EXPECT_FALSE(fs::exists(secrets + ".bad"));
    EXPECT_FALSE(fs::exists(path() + ".bad"));
  }
}

TEST_F(PrefsTest, LoadTimeMovesChangeOnlyTheReturnedRecord) {
  const std::string folder = temp_.file("docs");
  fs::create_directories(folder);
  writePrefsFile(R"({"menuDock":"bar","localPath":")" + temp_.file("missing") + R"("})");
  Prefs loaded = store_->loadPrefs();
  EXPECT_EQ(loaded.menuDocks, (TextMap{{"screen", "bar"}}));
  EXPECT_EQ(loaded.localPath, "");
  const Prefs raw = store_->readPrefsRaw();
  EXPECT_TRUE(raw.menuDocks.empty());
  EXPECT_EQ(raw.localPath, temp_.file("missing"));

  writePrefsFile(R"({"localPath":")" + folder + R"("})");
  EXPECT_EQ(store_->loadPrefs().localPath, folder);
}

TEST_F(PrefsTest, WholeCopySaveTakesPerFieldKeysFromDisk) {
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) {
    p.e2eKeys = {{"h", "disk"}};
    p.e2ePin = "disk-pin";
    p.book = {entry("h", "Disk")};
    p.menuDocks = {{"chat", "side"}};
    p.quietLog = true;
    p.uiScale = 1.3;
    p.grants = {{"h", "disk-grant"}};
    p.relay = "disk-relay";
    p.nicks = {{"h", "disk-nick"}};
    p.lang = "sv";
    p.railFolded = true;
    p.host = "disk-host";
  }));
  Prefs session;
  session.e2eKeys = {{"h", "session"}};
  session.e2ePin = "session-pin";
  session.book = {};
  session.menuDocks = {};
  session.uiScale = 1.6;
  session.lang = "da";
  session.nicks = {};
  session.host = "session-host";
  session.port = 4242;
  session.localPath = "/session";
  session.remotePaths = {{"h", "/r"}};
  session.showHidden = true;
  session.winW = 800;
  session.dark = false;
  session.menuDock = "side";
  ASSERT_TRUE(store_->saveWholeCopy(session, Prefs{}));  // a session that loaded no file

  const Prefs saved = store_->readPrefsRaw();
  Prefs want = session;  // copy-owned keys come from the session
  want.e2eKeys = {{"h", "disk"}};
  want.e2ePin = "disk-pin";
  want.book = {entry("h", "Disk")};
  want.menuDocks = {{"chat", "side"}};
  want.quietLog = true;
  want.uiScale = 1.3;
  want.grants = {{"h", "disk-grant"}};
  want.relay = "disk-relay";
  want.nicks = {{"h", "disk-nick"}};
  want.lang = "sv";
  want.railFolded = true;
  EXPECT_EQ(saved, want);
}

// Two sessions (of one program or two) that loaded the same record and each changed fields of
// their own: saving in turn, each writes only what it changed, so neither loses the other's
// remembered folder, window size or pane layout; a later change of one entry leaves the other's.
TEST_F(PrefsTest, SessionsSavingInTurnKeepEachOthersChanges) {
  writePrefsFile(R"({"remotePaths":{"old":"/old"},"winW":640,"winH":480})");
  const Prefs loaded = store_->loadPrefs();
  Prefs first = loaded, second = loaded;
  first.remotePaths["a"] = "/a";
  first.winW = 800;
  first.panes.localSortKey = 2;
  first.panes.localSortAsc = false;
  second.remotePaths["b"] = "/b";
  second.remotePaths.erase("old");
  second.panes.remoteCols = {100, 120, 140};
  second.showHidden = true;
  second.host = "10.0.0.9";
  ASSERT_TRUE(store_->saveWholeCopy(first, loaded));
  ASSERT_TRUE(store_->saveWholeCopy(second, loaded));

  Prefs want = loaded;
  want.remotePaths = {{"a", "/a"}, {"b", "/b"}};
  want.winW = 800;
  want.panes.localSortKey = 2;
  want.panes.localSortAsc = false;
  want.panes.remoteCols = {100, 120, 140};
  want.showHidden = true;
  want.host = "10.0.0.9";
  EXPECT_EQ(store_->readPrefsRaw(), want);

  Prefs later = first;
  later.remotePaths["a"] = "/a/deeper";
  ASSERT_TRUE(store_->saveWholeCopy(later, first));
  want.remotePaths["a"] = "/a/deeper";
  EXPECT_EQ(store_->readPrefsRaw(), want);
}

// The bound on hosts with a remembered folder holds for the merged record: a session's new host
// does not push the record past it, and a host already there still changes its own folder.
TEST_F(PrefsTest, MergedFoldersKeepTheirBound) {
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) {
    for (size_t i = 0; i < kMaxRememberedFolders; ++i) p.remotePaths["h" + std::to_string(i)] = "/";
  }));
  Prefs base;
  Prefs copy;
  copy.remotePaths = {{"new", "/n"}, {"h0", "/changed"}};
  ASSERT_TRUE(store_->saveWholeCopy(copy, base));
  const TextMap stored = store_->readPrefsRaw().remotePaths;
  EXPECT_EQ(stored.size(), kMaxRememberedFolders);
  EXPECT_FALSE(stored.contains("new"));
  EXPECT_EQ(stored.at("h0"), "/changed");
}

// Two programs (a store each) work on one folder that has no file yet; then the file is damaged
// or deleted while both run. The first save to find that writes everything its program holds,
// and the other program's next save puts back the fields it wrote itself: no remembered folder,
// window size, local folder, pane layout, book entry, setting, key or grant is lost, and a
// damaged file is kept as ".bad".
TEST_F(PrefsTest, AFileDamagedOrDeletedWhileTwoProgramsRunKeepsWhatEachHolds) {
  const struct {
    const char* name;
    std::function<void()> damage;
    bool keptAside;
  } cases[] = {
      {"cut in half", [this] { writePrefsFile(readPrefsFile().substr(0, readPrefsFile().size() / 2)); }, true},
      {"a member of the wrong type", [this] { writePrefsFile(R"({"winW":"wide"})"); }, true},
      {"deleted", [this] { fs::remove(path()); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : {path(), path() + ".bad", path() + ".lock"}) fs::remove(file);
    credentials_ = std::make_shared<platform::FakeCredentialStore>();
    auto a = makeStore();
    auto b = makeStore();
    auto reader = makeStore();  // reads only, as a third program would

    // Each program's sessions and settings save as the person works; nothing was loaded.
    BookEntry bookA = entry("a-host", "Desk A"), bookB = entry("b-host", "Desk B");
    bookA.lastSeen = 100;
    bookB.lastSeen = 200;
    ASSERT_TRUE(a->savePrefsField([&](Prefs& p) {
      p.e2eKeys["a-key"] = "key-a";
      p.grants["a-host"] = "grant-a";
      p.book.push_back(bookA);
    }));
    Prefs copyA;
    copyA.host = "a-host";
    copyA.port = 9150;
    copyA.remotePaths = {{"a-host", "/a/folder"}};
    copyA.localPath = "/a/local";
    copyA.panes.localSortKey = 1;
    copyA.panes.localSortAsc = false;
    copyA.winW = 800;
    copyA.winH = 600;
    ASSERT_TRUE(a->saveWholeCopy(copyA, Prefs{}));
    ASSERT_TRUE(b->savePrefsField([&](Prefs& p) {
      p.e2eKeys["b-key"] = "key-b";
      p.grants["b-host"] = "grant-b";
      p.book.push_back(bookB);
      p.nicks["b-host"] = "Bee";
      p.menuDocks["files"] = "side";
    }));
    Prefs copyB;
    copyB.remotePaths = {{"b-host", "/b/folder"}};
    copyB.localPath = "/b/local";
    copyB.panes.remoteCols = {100, 120, 140};
    copyB.winW = 1024;
    copyB.winH = 700;
    ASSERT_TRUE(b->saveWholeCopy(copyB, Prefs{}));

    c.damage();
    const std::string damaged = readPrefsFile();
    // The first program's next save (a setting) finds it: all it holds, with the change.
    ASSERT_TRUE(a->savePrefsField([](Prefs& p) { p.lang = "da"; }));
    Prefs want = copyA;
    want.e2eKeys = {{"a-key", "key-a"}, {"b-key", "key-b"}};
    want.grants = {{"a-host", "grant-a"}, {"b-host", "grant-b"}};
    want.book = {bookA};
    want.lang = "da";
    EXPECT_EQ(reader->readPrefsRaw(), want) << "what the first program held";

    // The second program's next save (its window closing, nothing changed) puts its own back.
    ASSERT_TRUE(b->saveWholeCopy(copyB, copyB));
    want.remotePaths["b-host"] = "/b/folder";
    want.localPath = "/b/local";
    want.panes.remoteCols = {100, 120, 140};
    want.winW = 1024;
    want.winH = 700;
    want.book = {bookA, bookB};
    want.nicks = {{"b-host", "Bee"}};
    want.menuDocks = {{"files", "side"}};
    EXPECT_EQ(reader->readPrefsRaw(), want) << "every program's fields";
    EXPECT_EQ(fs::exists(path() + ".bad"), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(base::readFile(path() + ".bad").value_or(""), damaged);
    }

    // Later saves merge as before: a change of the first program keeps the second one's fields.
    ASSERT_TRUE(a->saveWholeCopy([&] {
      Prefs later = copyA;
      later.remotePaths["a-host"] = "/a/deeper";
      return later;
    }(), copyA));
    want.remotePaths["a-host"] = "/a/deeper";
    EXPECT_EQ(reader->readPrefsRaw(), want);
  }
}

TEST_F(PrefsTest, TwoThreadsOfFieldSavesLoseNothing) {
  constexpr int kSaves = 40;
  auto writer = [this](const std::string& prefix) {
    for (int i = 0; i < kSaves; ++i) {
      const std::string key = prefix + std::to_string(i);
      ASSERT_TRUE(store_->savePrefsField([&](Prefs& p) { p.nicks[key] = key; }));
    }
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ(store_->loadPrefs().nicks.size(), 2u * kSaves);
}

// Whether a program waits for the lock file: waiters hold a read lock of its first byte.
bool anotherProgramWaits(const std::string& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  const bool waits = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  ::close(fd);
  return waits;
}

// Saves of one program asked for while one of its saves holds the lock, and another program
// waiting for the lock file meanwhile: the waiting saves are written in the same hold of the lock
// file, a bounded number of them, then the other program has its turn before the rest. (Under
// load each turn between programs costs a wake-up of the other one; a hold per save made a
// program whose window and background saved together pay that at every save.)
TEST_F(PrefsTest, SavesWaitingInOneProgramShareItsHoldOfTheLockFileUpToABound) {
  constexpr int kQueued = kMaxUpdatesPerFileLock + 2;
  const std::string lockFile = path() + kPrefsLockSuffix;
  const std::unique_ptr<PrefsStore> otherProgram = makeStore();
  std::vector<std::thread> saves;
  std::thread other;
  std::atomic<int> savesFailed{0};
  std::optional<Prefs> otherFound;
  {
    const PrefsUpdateLock held = store_->lockForUpdate();
    for (int i = 0; i < kQueued; ++i) {
      saves.emplace_back([&, i] {
        const std::string name = "save-" + std::to_string(i);
        if (!store_->savePrefsField([&](Prefs& p) { p.nicks[name] = name; })) ++savesFailed;
      });
    }
    EXPECT_TRUE(testsupport::eventually([&] { return store_->updatesUnderway() == kQueued + 1; },
                                        std::chrono::seconds(20), std::chrono::milliseconds(2)));
    other = std::thread([&] {
      auto lock = base::FileLock::acquire(lockFile, {.wait = std::chrono::seconds(20)});
      if (lock) otherFound = otherProgram->readPrefsRaw();
    });
    EXPECT_TRUE(testsupport::eventually([&] { return anotherProgramWaits(lockFile); }, std::chrono::seconds(20),
                                        std::chrono::milliseconds(2)));
  }
  other.join();
  for (std::thread& save : saves) save.join();

  EXPECT_EQ(savesFailed.load(), 0);
  ASSERT_TRUE(otherFound) << "the other program never had the lock file";
  EXPECT_EQ(otherFound->nicks.size(), size_t(kMaxUpdatesPerFileLock - 1))
      << "the saves written before the other program's turn (the holding save was the first of the hold)";
  EXPECT_EQ(store_->loadPrefs().nicks.size(), size_t(kQueued));
}

TEST(PrefsFile, ReplaceFailsCleanlyIntoAMissingFolder) {
  testsupport::TempDir temp;
  EXPECT_FALSE(replacePrefsFile(temp.file("missing/prefs.json"), "{}"));
  ASSERT_TRUE(replacePrefsFile(temp.file("prefs.json"), "{}"));
  EXPECT_EQ(fs::file_size(temp.file("prefs.json")), 2u);
}

TEST(PrefsPath, FallsBackToTmpdir) {
  testsupport::TempDir temp;
  testsupport::ScopedEnv home("HOME", std::nullopt);
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    testsupport::ScopedEnv tmp("TMPDIR", temp.path());
    EXPECT_EQ(prefsPath(), temp.file("qvr-viewer-prefs.json"));
  }
  testsupport::ScopedEnv tmp("TMPDIR", "");
  EXPECT_EQ(prefsPath(), "/tmp/qvr-viewer-prefs.json");
}

}  // namespace
}  // namespace viewerapp
