/*
 * Tests the store that remembers window geometry by name in one JSON file. Put and PutFrame change
 * records in memory, and Flush merges the changed names into what the file holds at that moment,
 * writing through a temporary name. Get, Fresh and OpenMaximized answer from the loaded records,
 * while Forget and Reset drop them and delete the file. Several stores opened on one path stand
 * for later runs or other processes, so the tests check both the answers of a store and the exact
 * text left on disk.
 */
#include "wingeom/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/stored_file.h"
#include "support/temp_dir.h"
#include "wingeom/print.h"

namespace {

using wingeom::Geometry;
using wingeom::Rect;
using wingeom::Store;

const std::vector<Rect> kScreens{{0, 0, 1440, 900}, {1440, 0, 3360, 1080}};

// GoogleTest builds a new fixture for every test, so each one starts with its own temporary folder
// and no file.
class StoreTest : public ::testing::Test {
 protected:
  std::string path() const { return temp.file("ZVN/windows.json"); }
  // The placeholder is not JSON, so a missing file fails a text comparison with a readable
  // message.
  std::string read() const { return base::readFile(path()).value_or("<missing>"); }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void write(std::string_view text) const {
    ASSERT_TRUE(base::makeDirs(temp.file("ZVN")));
    ASSERT_TRUE(base::writeFile(path(), text));
  }
  // Returned as a temporary, so the caller's variable is built in place and Store needs no move
  // constructor for it.
  Store open() const { return Store(Store::atPath(path())); }

  testsupport::TempDir temp;
};

TEST_F(StoreTest, FirstStartHasNothingToUse) {
  Store store = open();
  EXPECT_EQ(store.Get("viewer"), std::nullopt);
  EXPECT_TRUE(store.Fresh("viewer"));
  EXPECT_TRUE(store.OpenMaximized("viewer", kScreens));
  store.Flush();
  EXPECT_FALSE(base::exists(path())) << "nothing changed, nothing written";
}

// Every case starts from the stored record and makes one Put. Nothing is flushed in the loop, so
// each new store loads the same file.
TEST_F(StoreTest, PutRules) {
  write(R"({"viewer": {"w": 1040, "h": 680, "x": 212, "y": 96, "pw": 1040, "ph": 708, "mode": "windowed"}})");
  struct Case {
    const char* what;
    Geometry put;
    Geometry want;
  };
  const Geometry stored{.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"};
  // Maximised and full screen change only the mode. A windowed Put replaces w and h, but x, y, pw
  // and ph only together, when it brings a frame of its own. An empty mode is stored as empty, an
  // unknown word as windowed. A size outside 320 to 12000 by 240 to 8000 leaves the whole record
  // as it was, mode included.
  const Case cases[] = {
      {"maximised keeps the windowed size and takes the mode", {.W = 2560, .H = 1400, .Mode = "maximized"},
       {.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "maximized"}},
      {"full screen likewise", {.W = 2560, .H = 1440, .Mode = "fullscreen"},
       {.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "fullscreen"}},
      {"no frame keeps the stored frame", {.W = 900, .H = 600, .Mode = "windowed"},
       {.W = 900, .H = 600, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"}},
      {"a frame replaces the stored one", {.W = 900, .H = 600, .X = 5, .Y = 6, .PW = 900, .PH = 628},
       {.W = 900, .H = 600, .X = 5, .Y = 6, .PW = 900, .PH = 628}},
      {"an unknown mode word becomes windowed", {.W = 1040, .H = 680, .Mode = "iconic"},
       {.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"}},
      {"too narrow is not stored", {.W = 319, .H = 680}, stored},
      {"too wide is not stored", {.W = 12001, .H = 680}, stored},
      {"too low is not stored", {.W = 1040, .H = 239}, stored},
      {"too high is not stored", {.W = 1040, .H = 8001}, stored},
      {"the smallest size is stored", {.W = 320, .H = 240, .Mode = "windowed"},
       {.W = 320, .H = 240, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"}},
      {"the largest size is stored", {.W = 12000, .H = 8000, .Mode = "windowed"},
       {.W = 12000, .H = 8000, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"}},
  };
  for (const Case& c : cases) {
    Store store = open();
    store.Put("viewer", c.put);
    const auto got = store.Get("viewer");
    // Must stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

// These modes keep the windowed size already on record. With no record there is none to keep, so
// no entry is made and the flush has nothing to write.
TEST_F(StoreTest, MaximisedWithoutARecordStoresNothing) {
  Store store = open();
  store.Put("viewer", {.W = 1040, .H = 680, .Mode = "maximized"});
  store.Put("viewer", {.W = 1040, .H = 680, .Mode = "fullscreen"});
  EXPECT_EQ(store.Get("viewer"), std::nullopt);
  store.Flush();
  EXPECT_FALSE(base::exists(path()));
}

TEST_F(StoreTest, PutFrameNeedsARecordAndARectangle) {
  Store store = open();
  store.PutFrame("viewer", {10, 10, 500, 400});
  EXPECT_EQ(store.Get("viewer"), std::nullopt) << "no record: nothing";
  store.Put("viewer", {.W = 1040, .H = 680, .Mode = "windowed"});
  // minX equals maxX, so the width is zero.
  store.PutFrame("viewer", {10, 10, 10, 400});
  EXPECT_FALSE(store.Get("viewer")->Placed()) << "an empty rectangle is ignored";
  // The edges become an origin and a size: 1010 - (-30) = 1040 for pw and 728 - 20 = 708 for ph.
  // w, h and mode stay as Put left them.
  store.PutFrame("viewer", {-30, 20, 1010, 728});
  EXPECT_EQ(*store.Get("viewer"), (Geometry{.W = 1040, .H = 680, .X = -30, .Y = 20, .PW = 1040, .PH = 708,
                                             .Mode = "windowed"}));
  store.Flush();
  EXPECT_EQ(read(), "{\n  \"viewer\": {\n    \"w\": 1040,\n    \"h\": 680,\n    \"x\": -30,\n    \"y\": 20,\n"
                    "    \"pw\": 1040,\n    \"ph\": 708,\n    \"mode\": \"windowed\"\n  }\n}");
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Fresh is settled by what the file held when it was loaded, whereas Get follows later changes.
// The record of 100 by 100 is below the smallest size and so counts as missing.
TEST_F(StoreTest, FreshTellsHowTheRunStarted) {
  write(R"({"viewer": {"w": 1040, "h": 680}, "tiny": {"w": 100, "h": 100}})");
  Store store = open();
  EXPECT_FALSE(store.Fresh("viewer"));
  EXPECT_TRUE(store.Fresh("tiny")) << "an invalid record at load counts as none";
  EXPECT_EQ(store.Get("tiny"), std::nullopt);
  store.Put("tiny", {.W = 800, .H = 600});
  EXPECT_TRUE(store.Fresh("tiny")) << "a record stored during this run does not change the answer";
  EXPECT_TRUE(store.Get("tiny"));
  store.Forget();
  EXPECT_TRUE(store.Fresh("viewer"));
  EXPECT_FALSE(base::exists(path())) << "forgetting deletes the file";
  // A valid file is put back behind the store's back, so a second load would show up as a found
  // record.
  write(R"({"viewer": {"w": 1040, "h": 680}})");
  EXPECT_EQ(store.Get("viewer"), std::nullopt) << "a forgotten store does not read the file again";
}

TEST_F(StoreTest, NullOrAnArrayLoadsAsEmptyAndIsReplacedByAnObject) {
  for (const char* text : {"null", "[{\"w\": 1040, \"h\": 680}]"}) {
    write(text);
    Store store = open();
    EXPECT_EQ(store.Get("viewer"), std::nullopt) << text;
    // The first valid record gives the flush something to write; its output is an object whatever
    // the file held before.
    store.Put("viewer", {.W = 1040, .H = 680, .Mode = "windowed"});
    store.Flush();
    EXPECT_EQ(read(), "{\n  \"viewer\": {\n    \"w\": 1040,\n    \"h\": 680,\n    \"mode\": \"windowed\"\n  }\n}") << text;
  }
}

// A file that cannot be used is never waited on (a FIFO used to hang the start in open()), loads
// as empty, and is kept as "windows.json.bad" by the next flush instead of being overwritten.
TEST_F(StoreTest, AnUnusableFileIsKeptAsideAndNeverWaitedOn) {
  // make puts the unusable thing at the given path, and kept is the file type expected under the
  // .bad name afterwards, which shows that the original was moved and not copied or recreated.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::filesystem::file_type kept;
  } cases[] = {
      {"junk", [](const std::string& p) { ASSERT_TRUE(base::writeFile(p, "{\"viewer\": oops")); },
       std::filesystem::file_type::regular},
      {"an array", [](const std::string& p) { ASSERT_TRUE(base::writeFile(p, "[1]")); },
       std::filesystem::file_type::regular},
      {"over the size cap",
       [](const std::string& p) {
         ASSERT_TRUE(base::writeFile(p, "{}"));
         // Extends the file to one byte past the cap without writing that much data.
         ASSERT_EQ(::truncate(p.c_str(), wingeom::kMaxFileBytes + 1), 0);
       },
       std::filesystem::file_type::regular},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       std::filesystem::file_type::fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes the .bad entry of the case before, which could otherwise pass for this one's.
    std::filesystem::remove_all(temp.file("ZVN"));
    ASSERT_TRUE(base::makeDirs(temp.file("ZVN")));
    c.make(path());
    Store store = open();
    // Runs on another thread so that a read that blocks can be noticed here after five seconds.
    auto got = std::async(std::launch::async, [&] { return store.Get("viewer"); });
    if (got.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "reading the file blocked";
      // Opening a FIFO for reading waits for a writer, so a brief writer releases the stuck
      // thread. Without it got.get() below would never return. O_NONBLOCK makes this open fail at
      // once if nobody is reading.
      const int unblock = ::open(path().c_str(), O_WRONLY | O_NONBLOCK);  // lets the read go on
      if (unblock >= 0) ::close(unblock);
    }
    EXPECT_EQ(got.get(), std::nullopt);
    store.Put("viewer", {.W = 1040, .H = 680, .Mode = "windowed"});
    store.Flush();
    // symlink_status examines the entry itself without opening it, so the FIFO cannot block the
    // test.
    EXPECT_EQ(std::filesystem::symlink_status(path() + ".bad").type(), c.kept);
    EXPECT_NE(read().find("\"w\": 1040"), std::string::npos) << read();
  }
}

TEST_F(StoreTest, AFailedFlushIsReported) {
  // Failures are collected outside the store, through free functions, so notices from earlier
  // tests must be cleared before counting. The reset at the end does the same for later tests.
  base::resetSaveFailuresForTest();
  // A folder where the file goes is never moved aside, and cannot be replaced, not even by root.
  ASSERT_TRUE(base::makeDirs(path() + "/inside"));
  Store store = open();
  store.Put("viewer", {.W = 1040, .H = 680, .Mode = "windowed"});
  store.Flush();
  const auto notices = base::takeSaveFailureNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].thing, base::SavedThing::WindowGeometry);
  base::resetSaveFailuresForTest();
}

// Each store writes only the names changed through it. Both flushes therefore survive, whichever
// store loaded the file first.
TEST_F(StoreTest, FlushKeepsWhatOtherProcessesWrote) {
  write(R"({"other": {"w": 500, "h": 400}, "viewer": {"w": 1040, "h": 680}})");
  Store ours = open();
  Store theirs = open();  // another process on the same file
  ours.Put("viewer", {.W = 1200, .H = 700, .Mode = "windowed"});
  theirs.Put("other", {.W = 640, .H = 480, .Mode = "windowed"});
  theirs.Put("third", {.W = 700, .H = 500});
  theirs.Flush();
  ours.Flush();  // rewrites only "viewer": the other names stay as the file holds them now
  EXPECT_EQ(read(),
            "{\n  \"other\": {\n    \"w\": 640,\n    \"h\": 480,\n    \"mode\": \"windowed\"\n  },\n"
            "  \"third\": {\n    \"w\": 700,\n    \"h\": 500\n  },\n"
            "  \"viewer\": {\n    \"w\": 1200,\n    \"h\": 700,\n    \"mode\": \"windowed\"\n  }\n}");

  // Dirty names stay dirty: a later change is flushed with them, over what the file holds then.
  write(R"({"viewer": {"w": 999, "h": 999}})");
  // The flush writes this name and also viewer, which is still dirty from before, so 1200 by 700
  // replaces the 999 by 999 in the file. The names other and third are not brought back, as this
  // store never changed them.
  ours.Put("second", {.W = 400, .H = 300});
  ours.Flush();
  EXPECT_EQ(read(), "{\n  \"second\": {\n    \"w\": 400,\n    \"h\": 300\n  },\n"
                    "  \"viewer\": {\n    \"w\": 1200,\n    \"h\": 700,\n    \"mode\": \"windowed\"\n  }\n}");
  write("{}");
  ours.Flush();
  EXPECT_EQ(read(), "{}") << "nothing changed since the last flush: the file is left alone";
}

TEST_F(StoreTest, FlushWritesThroughItsTemporaryNameOnly) {
  write(R"({"viewer": {"w": 1040, "h": 680}})");
  // Has to match the name the store builds, the path with the process id and .tmp, or the link
  // planted below would not be in its way.
  const std::string temporary = path() + "." + std::to_string(::getpid()) + ".tmp";
  const std::string victim = temp.file("victim");
  ASSERT_TRUE(base::writeFile(victim, "keep me"));
  // A symbolic link planted at the temporary name is not followed: the flush fails cleanly.
  ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
  Store store = open();
  store.Put("viewer", {.W = 800, .H = 600});
  store.Flush();
  EXPECT_EQ(base::readFile(victim).value_or(""), "keep me");
  EXPECT_EQ(read(), R"({"viewer": {"w": 1040, "h": 680}})") << "a failed write leaves the old file";

  // A failed write is not retried, but the name stays dirty for the next change.
  ::unlink(temporary.c_str());
  // The obstacle is gone, yet no Put came after the failed flush, so this call writes nothing.
  store.Flush();
  EXPECT_EQ(read(), R"({"viewer": {"w": 1040, "h": 680}})");
  // A new change makes the store write again, with the latest value, 900, and not the 800 that
  // failed.
  store.Put("viewer", {.W = 900, .H = 600});
  store.Flush();
  EXPECT_EQ(read(), "{\n  \"viewer\": {\n    \"w\": 900,\n    \"h\": 600\n  }\n}");
  EXPECT_FALSE(base::exists(temporary));

  // A folder in the file's place is left alone: the flush fails and leaves no temporary file.
  std::filesystem::remove(path());
  ASSERT_TRUE(base::makeDirs(path() + "/busy"));
  store.Put("viewer", {.W = 1000, .H = 600});
  store.Flush();
  EXPECT_TRUE(base::isDirectory(path()));
  // The temporary file is cleaned up after a failure as well.
  EXPECT_FALSE(base::exists(temporary));
}

// After Reset the store answers as if it had no records until it is destroyed, but it still
// accepts and flushes new ones. OpenMaximized turns false here, unlike on a first start, where a
// missing record makes it true.
TEST_F(StoreTest, ResetForgetsForTheWholeRun) {
  write(R"({"viewer": {"w": 1040, "h": 680, "x": 10, "y": 10, "pw": 1040, "ph": 708}})");
  Store store = open();
  EXPECT_TRUE(store.Get("viewer"));
  EXPECT_FALSE(store.Requested());
  store.Reset();
  EXPECT_TRUE(store.Requested());
  EXPECT_FALSE(base::exists(path()));
  store.Put("viewer", {.W = 900, .H = 600, .Mode = "windowed"});
  EXPECT_EQ(store.Get("viewer"), std::nullopt) << "nothing is found after a reset, even a new record";
  EXPECT_TRUE(store.Fresh("viewer"));
  EXPECT_FALSE(store.OpenMaximized("viewer", kScreens));
  store.Flush();
  EXPECT_EQ(read(), "{\n  \"viewer\": {\n    \"w\": 900,\n    \"h\": 600,\n    \"mode\": \"windowed\"\n  }\n}")
      << "the reset run's geometry is what the next start finds";
  // A new store on the same path plays the next start.
  EXPECT_TRUE(open().Get("viewer"));
}

// A missing or invalid record opens maximised, a valid one without a frame does not. With a frame,
// the screens decide: x = 1500 lies on the second display, so taking that display away turns the
// answer to true. An empty screen list gives false.
TEST_F(StoreTest, OpenMaximized) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<Rect> screens;
    bool want;
  };
  const Case cases[] = {
      {"no file", nullptr, kScreens, true},
      {"an invalid record", R"({"viewer": {"w": 100, "h": 680}})", kScreens, true},
      {"a record without a frame", R"({"viewer": {"w": 1040, "h": 680}})", kScreens, false},
      {"a usable frame", R"({"viewer": {"w": 1040, "h": 680, "x": 1500, "y": 40, "pw": 1040, "ph": 708}})", kScreens,
       false},
      {"its display was removed", R"({"viewer": {"w": 1040, "h": 680, "x": 1500, "y": 40, "pw": 1040, "ph": 708}})",
       {{0, 0, 1440, 900}}, true},
      {"no screens", R"({"viewer": {"w": 1040, "h": 680, "x": 1500, "y": 40, "pw": 1040, "ph": 708}})", {}, false},
  };
  for (const Case& c : cases) {
    // Clears the file of the case before, so that a null text really means no file. Removing a
    // file that is not there is no error.
    std::filesystem::remove(path());
    if (c.file) write(c.file);
    Store store = open();
    EXPECT_EQ(store.OpenMaximized("viewer", c.screens), c.want) << c.what;
  }
}

TEST_F(StoreTest, WindowsFileLivesInTheConfigurationFolder) {
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.file("config"));
  EXPECT_EQ(wingeom::windowsFilePath(), temp.file("config/ZVN/windows.json"));
  struct stat info {};
  // The folder was not made by the test, so asking for the path must have created it.
  ASSERT_EQ(::stat(temp.file("config/ZVN").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));

  // No configuration folder: "ZVN" relative to the current folder.
  testsupport::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  // A relative XDG_CONFIG_HOME does not count, and without HOME there is no default to fall back
  // on.
  testsupport::ScopedEnv home("HOME", std::nullopt);
  const auto previous = std::filesystem::current_path();
  // Makes the relative ZVN folder appear inside the temporary folder. The current folder belongs
  // to the whole process, so it is put back at the end; the checks between are EXPECTs, which
  // cannot skip that step.
  std::filesystem::current_path(temp.path());
  EXPECT_EQ(wingeom::windowsFilePath(), "ZVN/windows.json");
  EXPECT_TRUE(base::isDirectory(temp.file("ZVN")));
  std::filesystem::current_path(previous);
}

// Four threads change, read and flush one store at the same time. Each writes under its own name,
// so the final records are the same however the threads interleave.
TEST_F(StoreTest, WindowsShareTheStore) {
  Store store = open();
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it. The store can be held by reference, since
    // all threads are joined before it goes away.
    threads.emplace_back([&store, t] {
      const std::string name = "window" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        store.Put(name, {.W = 400 + i, .H = 300, .Mode = "windowed"});
        store.PutFrame(name, Rect::ofSize(i, t, 400 + i, 328));
        (void)store.Get("viewer");
        // Flushes in rounds 0, 10, 20, 30 and 40, so rounds 41 to 49 may reach the file only
        // through the flush after the join.
        if (i % 10 == 0) store.Flush();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  store.Flush();
  // Reads the result back from disk, not from the memory of the shared store. The last round, i =
  // 49, leaves w and pw at 449 and x at 49.
  Store reread = open();
  for (int t = 0; t < kThreads; ++t) {
    const auto got = reread.Get("window" + std::to_string(t));
    ASSERT_TRUE(got) << t;
    EXPECT_EQ(*got, (Geometry{.W = 400 + kRounds - 1, .H = 300, .X = kRounds - 1, .Y = t, .PW = 400 + kRounds - 1,
                              .PH = 328, .Mode = "windowed"}));
  }
}

}  // namespace
