// The transfers file: where it lives, its exact format (a golden file), what a save keeps of
// other hosts and of the host saved, what reads as empty, the rules of a shared folder, and the
// saver that turns thousands of saves into a few writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/files/xfer_store.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kDay = 24 * 3600;

std::string sourceFile(const std::string& relative) {
  const char* root = std::getenv("ZVN_SOURCE_DIR");
  if (!root) {
    ADD_FAILURE() << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
    return {};
  }
  std::ifstream in(std::string(root) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int64_t unixNow() { return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(); }

persistedXfer row(std::string host, std::string name, int64_t savedAt = 0) {
  return {.Host = std::move(host), .Dir = 1, .Name = std::move(name), .LocalPath = "/home/ana/Downloads/x",
          .RemoteDir = "C:\\Users\\ana", .Size = 10, .SavedAt = savedAt};
}

TEST(XferStoreTest, TheFileLivesInTheConfigurationFolderElseATemporaryOne) {
  EXPECT_EQ(xferStatePathFrom("/home/ana/.config", "/var/tmp").path, "/home/ana/.config/qvr-viewer-transfers.json");
  EXPECT_FALSE(xferStatePathFrom("/home/ana/.config", "").shared);
  const xferStoreLocation tmp = xferStatePathFrom(std::nullopt, "/var/tmp");
  EXPECT_EQ(tmp.path, "/var/tmp/qvr-viewer-transfers.json");
  EXPECT_TRUE(tmp.shared);
  EXPECT_EQ(xferStatePathFrom(std::nullopt, "").path, "/tmp/qvr-viewer-transfers.json");
  EXPECT_EQ(xferStatePathFrom(std::string(), "").path, "/tmp/qvr-viewer-transfers.json");

  testsupport::ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg");
  EXPECT_EQ(xferStatePath().path, "/srv/cfg/qvr-viewer-transfers.json");
}

TEST(XferStoreTest, ASaveKeepsOtherHostsFirstAndWritesTheGoldenFormat) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  const int64_t now = unixNow();
  // Before: "B" has a row of 8 days ago (pruned) and one without a time (kept); "A" had a row
  // that this save replaces; "a" is another host (case counts).
  ASSERT_TRUE(writePersistedXfers(where, {row("B", "old.bin", now - 8 * kDay), row("A", "replaced.bin", now),
                                          row("B", "timeless.bin"), row("a", "lower.bin", now - 6 * kDay)}));

  base::ManualClock clock;
  xferSaver saver({.clock = &clock, .where = [&] { return where; }});
  persistedXfer upload{.Host = "A", .Dir = 0, .Name = "report (1).pdf", .LocalPath = "/home/ana/report.pdf",
                       .RemoteDir = "/srv/in", .Size = 2048, .Overwrite = true, .SavedAt = 1767225600};
  persistedXfer download{.Host = "A", .Dir = 1, .Name = "photo.jpg", .LocalPath = "/home/ana/photo.jpg",
                         .RemoteDir = "C:\\Users\\ana", .Size = 5, .RemoteMtime = 1767139200, .SavedAt = 1767225600};
  saver.save("A", {upload, download});
  saver.flush();

  auto text = base::readFile(where.path);
  ASSERT_TRUE(text);
  // The two other hosts' kept rows carry the save times this run gave them: put them in.
  std::string golden = sourceFile("tests/viewerapp/files/data/transfers.golden.json");
  golden = base::replaceAll(golden, "LOWER_SAVED_AT", std::to_string(now - 6 * kDay));
  EXPECT_EQ(*text, golden);
  struct stat info {};
  ASSERT_EQ(::stat(where.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(XferStoreTest, AHostKeepsItsOldestTwoHundredRowsAndNoRowsRemoveIt) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  xferSaver saver({.where = [&] { return where; }});
  std::vector<persistedXfer> many;
  for (int i = 0; i < 250; ++i) many.push_back(row("h", "f" + std::to_string(i)));
  saver.save("h", many);
  saver.save("other", {row("other", "x")});
  saver.flush();
  auto saved = loadAllPersistedXfers(where);
  ASSERT_EQ(saved.size(), 201u);
  EXPECT_EQ(saved[0].Name, "f0");
  EXPECT_EQ(saved[199].Name, "f199");
  EXPECT_EQ(saved[200].Host, "other");

  saver.save("h", {});
  saver.save("", {row("", "nobody")});  // an empty host saves nothing
  saver.flush();
  saved = loadAllPersistedXfers(where);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Host, "other");
}

TEST(XferStoreTest, WhatIsNotAListOfRowsReadsAsEmptyAndIsKeptAside) {
  const struct {
    std::string content;
    size_t rows;
  } cases[] = {
      {"[]", 0},
      {"null", 0},
      {"{\"host\":\"a\"}", 0},
      {"[{\"host\":\"a\",\"dir\":1,\"name\":\"n\"", 0},  // cut short
      {"\xff\xfe garbage", 0},
      {"[{\"host\":\"a\",\"dir\":1,\"name\":\"n\",\"size\":3}]", 1},
      {"[{\"host\":\"a\",\"dir\":7}, {\"host\":\"a\",\"size\":\"big\"}, 5, {\"host\":\"b\",\"dir\":0}]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePersistedXfers(c.content).size(), c.rows) << c.content;

  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  ASSERT_TRUE(base::writeFile(where.path, "not json"));
  EXPECT_TRUE(loadAllPersistedXfers(where).empty());
  ASSERT_TRUE(writePersistedXfers(where, {row("h", "n")}));
  EXPECT_EQ(loadAllPersistedXfers(where).size(), 1u);
  auto kept = base::readFile(where.path + ".bad");
  ASSERT_TRUE(kept) << "what could not be read is not lost";
  EXPECT_EQ(*kept, "not json");
}

// Rows the next read would refuse are not written: the file keeps the rows it had, which a
// larger one would have cost every host.
TEST(XferStoreTest, RowsTooLargeToReadBackAreNotWritten) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  ASSERT_TRUE(writePersistedXfers(where, {row("keep", "n")}));
  persistedXfer huge = row("h", "n");
  huge.RemoteDir = std::string(kMaxXfersFileBytes, 'p');
  auto refused = writePersistedXfers(where, {row("keep", "n"), huge});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("transfers: the rows would take ")) << refused.error().text();
  const auto rows = loadAllPersistedXfers(where);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Host, "keep");
}

TEST(XferStoreTest, ASharedFolderNeitherReadsNorReplacesALinkOrAnotherUsersFile) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("qvr-viewer-transfers.json"), true};
  const std::string target = dir.file("elsewhere.json");
  ASSERT_TRUE(base::writeFile(target, "[{\"host\":\"planted\",\"dir\":1}]"));
  std::filesystem::create_symlink(target, where.path);
  EXPECT_TRUE(loadAllPersistedXfers(where).empty());
  EXPECT_FALSE(writePersistedXfers(where, {row("h", "n")}));
  EXPECT_TRUE(std::filesystem::is_symlink(where.path));
  EXPECT_EQ(*base::readFile(target), "[{\"host\":\"planted\",\"dir\":1}]");

  std::filesystem::remove(where.path);
  ASSERT_TRUE(base::writeFile(where.path, "[{\"host\":\"planted\",\"dir\":1}]"));
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root (as CI runs)";
  ASSERT_EQ(::chown(where.path.c_str(), 65534, 65534), 0);
  EXPECT_TRUE(loadAllPersistedXfers(where).empty());
  EXPECT_FALSE(writePersistedXfers(where, {row("h", "n")}));
  struct stat info {};
  ASSERT_EQ(::stat(where.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u) << "left in place";
}

TEST(XferStoreTest, PruningDropsRowsOlderThanAWeekButNotThoseWithoutATime) {
  const int64_t now = 1'800'000'000;
  auto pruned = prunePersisted({row("h", "a", now - 8 * kDay), row("h", "b"), row("h", "c", now - 7 * kDay),
                                row("h", "d", now - 7 * kDay - 1)},
                               now);
  EXPECT_TRUE(pruned.dropped);
  ASSERT_EQ(pruned.kept.size(), 2u);
  EXPECT_EQ(pruned.kept[0].Name, "b");
  EXPECT_EQ(pruned.kept[1].Name, "c");
  EXPECT_FALSE(prunePersisted({row("h", "b")}, now).dropped);
}

TEST(XferStoreTest, TenThousandSavesMakeAFewWritesAndEndInTheFinalState) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  xferSaver saver({.where = [&] { return where; }});
  const auto start = std::chrono::steady_clock::now();
  std::vector<persistedXfer> rows;
  for (int i = 0; i < 10'000; ++i) {
    rows.push_back(row("h", "f" + std::to_string(i)));
    if (rows.size() > 150) rows.erase(rows.begin());  // the oldest finish as new ones come
    saver.save("h", rows);
  }
  saver.flush();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // One write may start at once, then one per 200 ms at most, and the flush.
  EXPECT_LE(saver.writes(), 2 + elapsed / kXferSaveGap) << "over " << std::chrono::duration<double>(elapsed).count() << " s";
  EXPECT_EQ(loadAllPersistedXfers(where), rows);
}

// The saver's own thread may be in the middle of a write when flush() is called: flush waits for
// it, since the rows it carries were handed in before the flush.
TEST(XferStoreTest, AFlushDuringTheSaversOwnWriteReturnsOnceTheRowsAreInTheFile) {
  testsupport::TempDir dir;
  const xferStoreLocation where{dir.file("t.json"), false};
  std::promise<void> writing;
  std::promise<void> goOn;
  std::atomic<bool> held{false};
  // The saver asks where the file is inside its cycle, after it took the pending rows; the first
  // to ask is the saver's own thread, held there until the flush has been called.
  xferSaver saver({.where = [&, goOnFuture = goOn.get_future().share()] {
    if (!held.exchange(true)) {
      writing.set_value();
      goOnFuture.wait();
    }
    return where;
  }});
  saver.save("h", {row("h", "a")});
  ASSERT_EQ(writing.get_future().wait_for(10s), std::future_status::ready) << "the saver's thread began its write";

  auto flushed = std::async(std::launch::async, [&] {
    saver.flush();
    return loadAllPersistedXfers(where).size();
  });
  // Time for a flush that does not wait to return early; one that waits is let go below.
  (void)flushed.wait_for(100ms);
  goOn.set_value();
  EXPECT_EQ(flushed.get(), 1u) << "flush() returned before the saver's write was in the file";
}

// Two viewers on one configuration folder, each writing rows of its own hosts one save at a
// time: every load-merge-write cycle keeps what the other wrote meanwhile.
TEST(XferStoreTest, TwoViewerProcessesSavingAtOnceKeepEachOthersRows) {
  testsupport::TempDir dir;
  constexpr int kHostsEach = 60;
  std::vector<std::unique_ptr<base::Process>> viewers;
  for (const char* prefix : {"a", "b"}) {
    auto viewer = base::Process::spawn({.argv = {ZVN_XFERSAVE_PROGRAM, "hosts", prefix, std::to_string(kHostsEach)},
                                        .extraEnvironment = {"XDG_CONFIG_HOME=" + dir.path()}});
    ASSERT_TRUE(viewer) << viewer.error().text();
    viewers.push_back(std::move(*viewer));
  }
  for (auto& viewer : viewers) {
    auto status = viewer->wait(60s);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->success()) << viewer->output();
    EXPECT_EQ(base::trimSpace(viewer->output()), dir.file(kXfersFileName)) << "the file of the configuration folder";
  }
  std::set<std::string> hosts;
  for (const persistedXfer& saved : loadAllPersistedXfers({dir.file(kXfersFileName), false})) hosts.insert(saved.Host);
  EXPECT_EQ(hosts.size(), 2u * kHostsEach) << "rows of one viewer were written over by the other";
}

}  // namespace
}  // namespace viewerapp
