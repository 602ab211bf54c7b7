// Ending windows: sessions disconnected side by side within 900 ms, the geometry written, the
// process ended when the last window goes (or 3 s after its destroy event at the latest), and
// the crash log of a window that ended with an error.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "desk_fixture.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/home_prefs_saver.h"
#include "viewerapp/session/lock_holder.h"
#include "viewerapp/window/disconnect_all.h"
#include "viewerapp/window/stored_geometry.h"
#include "viewerapp/window/window_logs.h"

namespace viewerapp::desk_testing {
namespace {

class ShutdownTest : public DeskTest {
 protected:
  // The process's end is recorded: when the first came, and what `snapshot` read of the files at
  // that moment.
  void recordEnd(std::function<void()> snapshot) {
    env_.exit = [this, snapshot = std::move(snapshot)](int) {
      std::lock_guard lock(endMu_);
      if (endedAt_) return;
      endedAt_ = std::chrono::steady_clock::now();
      snapshot();
    };
  }
  // Closes the window and waits for the recorded end; how long after the destroy event it came.
  std::chrono::milliseconds closeAndAwaitEnd(deskWindow& desk) {
    const auto closedAt = std::chrono::steady_clock::now();
    desk.w->close();
    desktop_.settle();
    const auto ended = [&] {
      std::lock_guard lock(endMu_);
      return endedAt_;
    };
    EXPECT_TRUE(testsupport::eventually([&] { return ended().has_value(); }, 20s, 5ms)) << "the process never ended";
    return std::chrono::duration_cast<std::chrono::milliseconds>(ended().value_or(closedAt + 1h) - closedAt);
  }

 private:
  std::mutex endMu_;
  std::optional<std::chrono::steady_clock::time_point> endedAt_;
};

TEST(DisconnectAll, WaitsAtMost900MsForSessionsThatHang) {
  base::ScaledClock clock(20);  // 900 ms of the clock pass in 45 ms
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::vector<std::function<void()>> jobs;
  jobs.push_back([&] { done++; });
  jobs.push_back([&] {
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(1ms);
    done++;
  });
  const auto start = clock.now();
  EXPECT_FALSE(runAllWithin(std::move(jobs), clock, kDisconnectAllWait));
  const auto waited = clock.now() - start;
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 900ms + 20 * 500ms) << "returns once the limit passed";
  release = true;
  EXPECT_TRUE(base::waitForBackgroundTasks(10s)) << "the hanging one goes on in the background";
  EXPECT_EQ(done.load(), 2);
}

TEST(DisconnectAll, ReturnsAsSoonAsEverySessionEnded) {
  base::ManualClock clock;  // stands still: only the jobs' ends can end the wait
  std::atomic<int> done{0};
  std::vector<std::function<void()>> jobs(5, [&] { done++; });
  EXPECT_TRUE(runAllWithin(std::move(jobs), clock, kDisconnectAllWait));
  EXPECT_EQ(done.load(), 5);
  EXPECT_TRUE(runAllWithin({}, clock, kDisconnectAllWait)) << "nothing to wait for";
}

TEST_F(ShutdownTest, LastWindowWritesTheGeometryDisconnectsAndEndsTheProcess) {
  auto first = makeTab("10.0.0.7");
  std::shared_ptr<App> session = first->app;
  markConnected(*first);
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  EXPECT_EQ(process_.windowCount.load(), 1);
  EXPECT_EQ(process_.primaryWindow.load(), desk.get());
  const int flushesBefore = geometry_.flushes;

  desk->w->close();
  desktop_.settle();
  EXPECT_EQ(geometry_.flushes, flushesBefore + 1) << "windows.json written";
  // The wait is 900 ms of the scaled clock; a disconnection still running goes on after it.
  EXPECT_TRUE(testing_support::eventually([&] { return session->state() == kStateNotConnected; }))
      << "disconnected on the way out";
  EXPECT_EQ(exits(), std::vector<int>{0}) << "the count fell to 0";
  EXPECT_EQ(process_.windowCount.load(), 0);
  EXPECT_EQ(process_.primaryWindow.load(), nullptr);

  // The backstop ends the process 3 s after the destroy event, whatever the clean-up does.
  schedulerClock_.advance(2900ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(exits().size(), 1u);
  schedulerClock_.advance(200ms);
  for (int i = 0; i < 500 && exits().size() < 2; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(exits(), (std::vector<int>{0, 0}));
}

TEST_F(ShutdownTest, TheLastWindowLeavesItsSizeInWindowsJson) {
  const std::string file = temp_.file("config/ZVN/windows.json");
  std::filesystem::create_directories(temp_.file("config/ZVN"));
  std::ofstream(file) << R"({"viewer": {"w": 900, "h": 700, "mode": "windowed"}})";
  wingeom::Store store(wingeom::Store::atPath(file));
  winplaceGeometry geometry(store);
  env_.geometry = &geometry;
  auto desk = openMain();
  ASSERT_TRUE(desk);
  EXPECT_EQ(windowOf(*desk).sizePx(), (gx::Point{900, 700})) << "opened at the remembered size";
  windowOf(*desk).resizePx({1040, 680});
  desktop_.settle();
  desk->w->close();
  desktop_.settle();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{\n  \"viewer\": {\n    \"w\": 1040,\n    \"h\": 680,\n    \"mode\": \"windowed\"\n  }\n}");
  EXPECT_EQ(exits(), std::vector<int>{0});
}

TEST_F(ShutdownTest, ClosingTheMainWindowEndsItsAndTheWaitingTabsButNotTheDetachedOne) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  std::vector<std::unique_ptr<tab>> tabs;
  tabs.push_back(makeTab("10.0.0.8"));
  std::shared_ptr<App> detachedSession = tabs[0]->app;
  auto opened = openDesk(env_, {.title = "detached"}, tabs, true, [](deskWindow& d) { d.detached = true; });
  ASSERT_TRUE(opened);
  auto waiting = makeTab("10.0.0.9");
  std::shared_ptr<App> waitingSession = waiting->app;
  markConnected(*waiting);
  markConnected(*(*opened)->tabs[0]);
  std::vector<std::unique_ptr<tab>> handed;
  handed.push_back(std::move(waiting));
  process_.handBack(std::move(handed));

  desk->w->close();
  desktop_.pass();
  EXPECT_TRUE(testing_support::eventually([&] { return waitingSession->state() == kStateNotConnected; }))
      << "the waiting tab's session ended";
  EXPECT_EQ(detachedSession->state(), kStateConnected);
  EXPECT_TRUE(exits().empty()) << "the process keeps running with the detached window";
  EXPECT_TRUE(process_.takePending().empty()) << "the main window's destroy took the waiting tab";
  EXPECT_EQ(process_.windowCount.load(), 1);
  schedulerClock_.advance(5s);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(exits().empty()) << "no backstop while a window remains";
}

TEST_F(ShutdownTest, ADestroyWithAnErrorWritesTheCrashLog) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  std::filesystem::create_directories(temp_.file("config/ZVN"));
  auto& window = windowOf(*desk);
  window.destroyed = true;  // the toolkit's loop will not send a second destroy
  window.handlers.destroy(window, gx::DestroyEvent{.error = base::Error("gl: context lost")});

  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} window destroyed: gl: context lost\n)");
  ASSERT_EQ(stderr_.all().size(), 1u);
  EXPECT_TRUE(std::regex_match(stderr_.all()[0], line)) << stderr_.all()[0];
  EXPECT_EQ(diag_.count("window destroyed: gl: context lost"), 1);
  const std::string path = temp_.file("config/ZVN/viewer-crash.log");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(std::regex_match(text.str(), line)) << text.str();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A person changes the language, connects to a computer from the home and closes the window
// within 100 ms of a session's start, while other viewer programs hold both preference files'
// locks: the process still ends within 3 s of the destroy event, and what the next start reads
// holds every change (the saves wait a shorter while for the locks, then write without them).
TEST_F(ShutdownTest, ChangesJustBeforeTheCloseAreInTheFilesWhenTheProcessEndsThoughOtherProgramsHoldTheLocks) {
  const std::string homeFile = temp_.file("config/ZVN/desktop.json");
  testing_support::LockHolder prefsHeld(store_->path() + kPrefsLockSuffix);
  testing_support::LockHolder homeHeld(homeFile + kHomePrefsLockSuffix);
  ASSERT_TRUE(prefsHeld.held() && homeHeld.held());

  // What the files hold when the process ends.
  Prefs prefsAtEnd;
  zvnHomePrefs homeAtEnd;
  recordEnd([&] {
    prefsAtEnd = store_->readPrefsRaw();
    homeAtEnd = loadZVNHomePrefs(homeFile);
  });
  auto first = makeTab("10.0.0.7");
  std::shared_ptr<App> session = first->app;
  auto desk = openMain(std::move(first));
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->home);
  markConnected(*desk->tabs[0]);  // the book entry is saved on a task of the session's
  store_->setLang("da");
  desk->home->state->remember("10.9.8.7:9150", "pc-key");
  desk->homeActive = false;  // the tab shown: its session keeps the window's size
  windowOf(*desk).resizePx({1040, 680});
  desktop_.settle();
  const Prefs shown = session->prefsCopy();
  ASSERT_GT(shown.winW, 0) << "the frames keep the window's size in the session";

  const auto took = closeAndAwaitEnd(*desk);
  EXPECT_LT(took, 3s) << "the process ended " << took.count() << " ms after the destroy event";
  EXPECT_EQ(prefsAtEnd.lang, "da");
  const bool booked = std::any_of(prefsAtEnd.book.begin(), prefsAtEnd.book.end(),
                                  [](const BookEntry& e) { return e.addr.starts_with("10.0.0.7"); });
  EXPECT_TRUE(booked) << "the session's book entry";
  EXPECT_EQ(prefsAtEnd.winW, shown.winW) << "the window's size, saved by the destroy";
  EXPECT_EQ(prefsAtEnd.winH, shown.winH);
  ASSERT_FALSE(homeAtEnd.Recents.empty()) << "the home's recent computer";
  EXPECT_EQ(homeAtEnd.Recents.front().Target, "10.9.8.7:9150");
  EXPECT_EQ(homeAtEnd.LastTarget, "10.9.8.7:9150");
}

// Two files queued just before the close while another viewer program holds the transfers file's
// lock, the first one's save already waiting for it: the process still ends within 3 s of the
// destroy event, and the file then holds both rows for the next start's resume offer (the
// transfers' wait ends with the other saves' waits, then it writes without the lock).
TEST_F(ShutdownTest, TransfersQueuedJustBeforeTheCloseAreInTheFileWhenTheProcessEndsThoughAnotherProgramHoldsItsLock) {
  const xferStoreLocation where{temp_.file("config/qvr-viewer-transfers.json"), false};
  xferSaver saver({.where = [where] { return where; }});
  env_.xfers = &saver;
  testing_support::LockHolder held(where.path + kXfersLockSuffix);
  ASSERT_TRUE(held.held());

  std::vector<persistedXfer> rowsAtEnd;  // what the file holds when the process ends
  recordEnd([&] { rowsAtEnd = loadAllPersistedXfers(where); });
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  const auto row = [&](std::string name) {
    return persistedXfer{.Host = "10.0.0.7", .Dir = 1, .Name = name, .LocalPath = temp_.file(name),
                         .RemoteDir = "C:\\in", .Size = 4};
  };
  saver.save("10.0.0.7", {row("a.bin")});
  std::this_thread::sleep_for(200ms);  // the saver's thread takes it at once and waits for the lock
  saver.save("10.0.0.7", {row("a.bin"), row("b.bin")});

  const auto took = closeAndAwaitEnd(*desk);
  EXPECT_LT(took, 3s) << "the process ended " << took.count() << " ms after the destroy event";
  std::vector<std::string> names;
  for (const persistedXfer& r : rowsAtEnd) names.push_back(r.Host + " " + r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"10.0.0.7 a.bin", "10.0.0.7 b.bin"}));
}

TEST(CrashLog, AMissingFolderIsNotCreatedAndNothingFails) {
  testsupport::TempDir dir;
  const std::string path = dir.file("absent/viewer-crash.log");
  appendCrashLog(path, crashLine(0, "boom"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
  appendCrashLog(dir.file("viewer-crash.log"), "one\n");
  appendCrashLog(dir.file("viewer-crash.log"), "two\n");
  std::ifstream in(dir.file("viewer-crash.log"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\ntwo\n") << "appended";
}

}  // namespace
}  // namespace viewerapp::desk_testing
