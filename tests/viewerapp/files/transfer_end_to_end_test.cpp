// Transfers between a session and the fake host program on loopback, which keeps a real folder:
// files up and down whole and verified, links cut in the middle of a file and the transfer going
// on from where it stopped, the user's disconnect in the middle of a download, and no descriptor
// or thread left behind after many transfers and drops. The session runs on a scaled clock, so a
// reconnect after a cut comes in a fraction of its real wait.
#include <gtest/gtest.h>

#include <fstream>

#include "fakehost/fake_host.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

class TransferEndToEndTest : public TransferTest {
 protected:
  TransferEndToEndTest() { std::filesystem::create_directories(hostRoot()); }
  // The sessions end and go while the clock and the scheduler they run on are still here.
  ~TransferEndToEndTest() override {
    endSessions();
  }

  std::string hostRoot() const { return temp_.file("host"); }

  std::unique_ptr<fakehost::FakeHost> startHost(fakehost::FileFaults faults = {}) {
    fakehost::Options options;
    options.files.root = hostRoot();
    options.files.faults = faults;
    options.logTraffic = false;
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }

  // A session connected to the host, on the scaled clock and a scheduler on it.
  std::shared_ptr<App> connected(fakehost::FakeHost& host) {
    AppServices with = services(&scaled_);
    with.scheduler = &scheduler_;
    with.makeFiles = [this](App& app) { return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &testXferSaver()}); };
    auto app = makeApp("127.0.0.1", host.port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    return app;
  }

  static bool settled(App& app, const xferRow& row, xferState state) {
    return eventually([&] { return rowIs(app, row, state); }, 60s);
  }

  static size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }
  static size_t threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
    return 0;
  }

  base::ScaledClock scaled_{10.0};
  base::Scheduler scheduler_{scaled_};
};

TEST_F(TransferEndToEndTest, AFileGoesUpAndComesBackWholeAndVerified) {
  auto host = startHost();
  auto app = connected(*host);
  const std::string content = patterned((3u << 20) + 7);
  auto up = queueOf(*app).enqueueUpload(writeFile("up.bin", content), "/", "up.bin", true, 0, "");
  ASSERT_TRUE(up);
  ASSERT_TRUE(settled(*app, *up, xferState::Done));
  EXPECT_TRUE(viewOf(*app, *up).verified);
  EXPECT_TRUE(readFile(hostRoot() + "/up.bin") == content);

  auto down = queueOf(*app).enqueueDownload("/", "up.bin", temp_.file("back.bin"), 0, 0, "");
  ASSERT_TRUE(settled(*app, down, xferState::Done));
  EXPECT_TRUE(viewOf(*app, down).verified);
  EXPECT_TRUE(readFile(temp_.file("back.bin")) == content);
  EXPECT_FALSE(std::filesystem::exists(temp_.file(".back.bin.zvnpart")));
  EXPECT_EQ(host->files()->calls(fakehost::kDataKind), 25) << "3 MiB and 7 bytes in pieces of 128 KiB";
}

TEST_F(TransferEndToEndTest, ACutInTheMiddleOfAFileGoesOnFromWhereItStopped) {
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    fakehost::FileFaults faults;
    faults.cutAtByte = 700'000;
    auto host = startHost(faults);
    auto app = connected(*host);
    const std::string content = patterned(2'000'000);
    xferRow row;
    if (upload) {
      row = *queueOf(*app).enqueueUpload(writeFile("cut.bin", content), "/", "cut.bin", true, 0, "");
    } else {
      writeFile("host/cut.bin", content);
      row = queueOf(*app).enqueueDownload("/", "cut.bin", temp_.file("got.bin"), 0, 0, "");
    }
    ASSERT_TRUE(settled(*app, row, xferState::Done));
    const xferView view = viewOf(*app, row);
    EXPECT_TRUE(view.verified);
    EXPECT_GE(view.resumedFrom, 1) << "the second run went on from the part kept";
    EXPECT_EQ(view.resumeNote, "");
    EXPECT_TRUE(logHas(*app, "transfer cut.bin interrupted — will resume on reconnect"));
    EXPECT_TRUE(readFile(upload ? hostRoot() + "/cut.bin" : temp_.file("got.bin")) == content);
    app->disconnect();
  }
}

TEST_F(TransferEndToEndTest, TheUsersDisconnectInTheMiddleOfADownloadLetsGoAtOnce) {
  fakehost::FileFaults faults;
  faults.download.stallAfterBytes = 300'000;
  auto host = startHost(faults);
  auto app = connected(*host);
  writeFile("host/stall.bin", patterned(1'000'000));
  auto row = queueOf(*app).enqueueDownload("/", "stall.bin", temp_.file("stall.bin"), 0, 0, "");
  ASSERT_TRUE(eventually([&] { return viewOf(*app, row).done == 300'000; }));
  const size_t before = openDescriptors();

  const auto start = std::chrono::steady_clock::now();
  app->disconnect();
  ASSERT_TRUE(eventually([&] { return rowIs(*app, row, xferState::Queued); }));
  // Real time, with room for a loaded machine: the run is woken, not left to find out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(viewOf(*app, row).resumable);
  EXPECT_TRUE(eventually([&] { return openDescriptors() < before; })) << "the temporary file is closed";
  EXPECT_EQ(std::filesystem::file_size(temp_.file(".stall.bin.zvnpart")), 300'000u);
  EXPECT_FALSE(std::filesystem::exists(temp_.file("stall.bin")));
}

// A host that answers every request with another request's id: nothing it sends is taken, and
// the row that asked fails with a clear text once the host has had its time to begin; it does
// not wait at 0 % for ever.
TEST_F(TransferEndToEndTest, AnswersToARequestNobodyMadeLeaveTheAskingRowToFailInTime) {
  fakehost::FileFaults faults;
  faults.download.id = fakehost::IdFault::Wrong;
  auto host = startHost(faults);
  auto app = connected(*host);
  writeFile("host/other.bin", patterned(200'000));
  auto row = queueOf(*app).enqueueDownload("/", "other.bin", temp_.file("other.bin"), 0, 0, "");
  ASSERT_TRUE(settled(*app, row, xferState::Error));
  const xferView view = viewOf(*app, row);
  EXPECT_EQ(view.errMsg, "the remote machine never answered the request for this file — start the transfer again");
  EXPECT_EQ(view.done, 0);
  EXPECT_FALSE(std::filesystem::exists(temp_.file("other.bin")));
}

TEST_F(TransferEndToEndTest, FiftyTransfersWithDropsLeaveNoDescriptorOrThreadBehind) {
  auto host = startHost();
  auto app = connected(*host);
  writeFile("host/small.bin", patterned(200'000));
  const std::string local = writeFile("small.bin", patterned(200'000));
  // One of each first, so that whatever stays for the session's life (the scheduler's thread,
  // the link's tasks) is counted before.
  auto warmUp = queueOf(*app).enqueueUpload(local, "/", "warm.bin", true, 0, "");
  ASSERT_TRUE(settled(*app, *warmUp, xferState::Done));
  const size_t descriptors = openDescriptors();
  const size_t threadCount = threads();

  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 10 == 5) {
      fakehost::FileFaults faults;
      faults.cutAtByte = 100'000;
      host->files()->setFaults(faults);
    }
    xferRow row;
    if (i % 2 == 0) {
      row = *queueOf(*app).enqueueUpload(local, "/", "u" + std::to_string(i), true, 0, "");
    } else {
      row = queueOf(*app).enqueueDownload("/", "small.bin", temp_.file("d" + std::to_string(i)), 0, 0, "");
    }
    ASSERT_TRUE(settled(*app, row, xferState::Done));
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }, 60s));
  }
  EXPECT_GE(quiet_.count("xfer: interrupted at"), 5u) << "the drops happened";
  EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptors; }, 20s))
      << openDescriptors() << " descriptors, " << descriptors << " before";
  EXPECT_TRUE(eventually([&] { return threads() <= threadCount; }, 20s)) << threads() << " threads, " << threadCount << " before";
}

}  // namespace
}  // namespace viewerapp::testing_support
