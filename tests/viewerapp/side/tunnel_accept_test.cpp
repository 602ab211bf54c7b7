// A route whose accepts fail while this process is out of descriptors: it waits, tries again and
// serves once descriptors are free, with one line in the session log; removing it ends its wait
// at once. Tunnel time stands still here until the test moves it (a manual clock), so each retry
// comes when the test says and a wait that a removal did not end would never end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include "tunnel_crowd.h"
#include "tunnel_fixture.h"
#include "viewerapp/side/tunnels.h"

namespace viewerapp::tunnel_testing {
namespace {

// Brings this process to its descriptor limit: the soft limit goes down to a little above the
// highest descriptor open now and every free number below it is taken but two, so an accepted
// connection gets its socket and one of its two wake descriptors and fails with EMFILE (the
// connection is closed). The two left are for the sanitizers: the first time a check meets a
// type it reads the type's table through a pipe, and finding no descriptors for one it reports
// a sound object as broken. That leaves room for one such pipe, while no connection is being
// accepted: so only one route at a time meets the limit, and before it the test makes each
// call it makes at the limit once and lets the other threads settle (getReadyForTheLimit), as
// a pipe held while the numbers are taken would leave more than two free once it closes.
// release() closes those descriptors and puts the limit back as it was; the destructor does so
// too, so that a failed assertion leaves nothing lowered.
class DescriptorLimitReached {
 public:
  DescriptorLimitReached() {
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0) return;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit lowered = previous_;
    lowered.rlim_cur = rlim_t(highest) + 1 + kSpare;
    if (lowered.rlim_cur >= previous_.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    for (rlim_t i = 0; i < lowered.rlim_cur; ++i) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        reached_ = errno == EMFILE;
        break;
      }
      taken_.push_back(fd);
    }
    for (int i = 0; i < kLeftFree && !taken_.empty(); ++i) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorLimitReached() { release(); }
  DescriptorLimitReached(const DescriptorLimitReached&) = delete;
  DescriptorLimitReached& operator=(const DescriptorLimitReached&) = delete;

  bool reached() const { return reached_; }
  void release() {
    for (const int fd : taken_) ::close(fd);
    taken_.clear();
    if (std::exchange(lowered_, false)) (void)::setrlimit(RLIMIT_NOFILE, &previous_);
  }

 private:
  static constexpr rlim_t kSpare = 8;  // numbers above the highest in use
  static constexpr int kLeftFree = 2;
  rlimit previous_{};
  bool lowered_ = false;
  bool reached_ = false;
  std::vector<int> taken_;
};

// True when every thread of this process but the caller is blocked in a call.
bool otherThreadsAsleep() {
  const pid_t self = ::gettid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    if (std::stoi(entry.path().filename().string()) == self) continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t nameEnd = stat.rfind(')');  // the state follows the name in parentheses
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) continue;  // the thread has ended
    if (stat[nameEnd + 2] != 'S') return false;
  }
  return true;
}

// A loopback socket made now, connected later: at the limit a connection still needs no new
// descriptor on this side, so the route's side is the only one that fails.
class LateConnection {
 public:
  LateConnection() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~LateConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  LateConnection(const LateConnection&) = delete;
  LateConnection& operator=(const LateConnection&) = delete;
  // Connected once the kernel has queued it on the listener (the route need not accept it yet).
  bool connectTo(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

 private:
  int fd_;
};

class TunnelAcceptTest : public ::testing::Test {
 protected:
  std::unique_ptr<Tunnels> make() {
    return std::make_unique<Tunnels>(Tunnels::Env{
        .send = [this](std::span<const uint8_t> header, std::span<const uint8_t> payload) { sent_.add(header, payload); },
        .log = [this](const std::string& line) {
          std::lock_guard lock(notesMu_);
          notes_.push_back(line);
        },
        .clock = &clock_,
        .times = {.answerWait = 30s, .writeDeadline = 30s},
    });
  }
  std::vector<std::string> notes() const {
    std::lock_guard lock(notesMu_);
    return notes_;
  }
  // The host opens stream `id` once the tunnels asked for it.
  bool answerOpen(Tunnels& tunnels, uint32_t id) {
    if (!sent_.waitFor(id, 'o')) return false;
    auto answer = frame(id, 'a');
    answer.push_back(0);
    tunnels.onTunnel(answer);
    return true;
  }
  // Makes the test's calls at the limit once and waits until every other thread sleeps (see
  // DescriptorLimitReached); false when one kept running.
  bool getReadyForTheLimit() {
    (void)eventually([&] { return notes().empty(); }, 0s);
    letRetriesRun(0);
    clock_.advance(0s);
    int quietLooks = 0;
    return eventually([&] { return (quietLooks = otherThreadsAsleep() ? quietLooks + 1 : 0) >= 3; }, 5s);
  }
  // The retry waits of the accept task pass (their longest at most), a few times over.
  void letRetriesRun(int times) {
    for (int i = 0; i < times; ++i) {
      clock_.advance(kTunnelAcceptRetryLongest);
      std::this_thread::sleep_for(30ms);  // real time for the accept task to try and wait again
    }
  }

  base::ManualClock clock_;
  SentFrames sent_;
  mutable std::mutex notesMu_;
  std::vector<std::string> notes_;  // (notesMu_) the session log's lines
};

TEST_F(TunnelAcceptTest, ARouteAtTheDescriptorLimitServesAgainOnceDescriptorsAreFree) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  const std::string prefix = "tunnel on local port " + std::to_string(port) + ": ";
  {
    // Applications that come while the process is at its limit: each try of the route fails on one.
    constexpr size_t kAtTheLimit = 4;
    std::vector<std::unique_ptr<LateConnection>> early;
    for (size_t i = 0; i < kAtTheLimit; ++i) early.push_back(std::make_unique<LateConnection>());
    ASSERT_TRUE(getReadyForTheLimit()) << "a thread of this process kept running";
    DescriptorLimitReached limit;
    ASSERT_TRUE(limit.reached()) << "the descriptor limit could not be reached";
    for (auto& connection : early) ASSERT_TRUE(connection->connectTo(port));
    ASSERT_TRUE(eventually([&] { return !notes().empty(); })) << "the failed accept was not told";
    letRetriesRun(int(kAtTheLimit) + 2);  // the route tries again and again, and fails each time
    limit.release();
  }
  clock_.advance(kTunnelAcceptRetryLongest);  // the wait after the last failure passes
  EXPECT_EQ(sent_.all().size(), 0u) << "a connection met at the limit was not closed";

  // Descriptors are free again: the route serves the next connections.
  for (uint32_t id = 1; id <= 2; ++id) {
    SCOPED_TRACE(id);
    auto fresh = dialLocal(port);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(answerOpen(*tunnels, id)) << "the route stopped accepting";
    const std::string text = "app " + std::to_string(id);
    ASSERT_TRUE(fresh->writeAll(std::string_view(text)));
    EXPECT_TRUE(eventually([&] { return sent_.dataOf(id) == text; })) << sent_.dataOf(id);
    tunnels->onTunnel(frame(id, 'd', "back"));
    EXPECT_EQ(readExactly(*fresh, 4), "back");
  }

  const auto lines = notes();
  ASSERT_EQ(lines.size(), 1u) << "one line for the whole run of failures: " << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with(prefix + "cannot accept new connections for now, trying again: ")) << lines[0];
  EXPECT_NE(lines[0].find("too many open files"), std::string::npos) << lines[0];
  EXPECT_EQ(tunnels->tunnelSnapshot(), (std::vector<tunnelInfo>{{port, "10.0.0.7:22", "listening"}}));
}

// Removing a route while its accept task waits to try again ends that wait at once, although
// tunnel time stands still; the same for the whole tunnels object going away.
TEST_F(TunnelAcceptTest, RemovingARouteEndsItsWaitToAcceptAgain) {
  auto tunnels = make();
  // Each port is taken as soon as it is found: the second search cannot find the first again.
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  const int other = freePort();
  ASSERT_TRUE(tunnels->addTunnel(other, "10.0.0.7:23"));
  const size_t threadsBefore = runningThreads();
  // Brings the route on `routePort` to its wait: an application comes while the process is at
  // its limit, the route fails on it and says so; the limit is gone again, but tunnel time stands
  // still, so the route keeps waiting.
  const auto failOnce = [&](int routePort, size_t linesSoFar) {
    LateConnection queued;
    ASSERT_TRUE(getReadyForTheLimit()) << "a thread of this process kept running";
    DescriptorLimitReached limit;
    ASSERT_TRUE(limit.reached()) << "the descriptor limit could not be reached";
    ASSERT_TRUE(queued.connectTo(routePort));
    ASSERT_TRUE(eventually([&] { return notes().size() == linesSoFar + 1; })) << ::testing::PrintToString(notes());
  };

  ASSERT_NO_FATAL_FAILURE(failOnce(port, 0));
  tunnels->removeTunnel(port);
  const bool ended = eventually([&] { return runningThreads() == threadsBefore - 1; }, 5s);
  EXPECT_TRUE(ended) << "the removed route's accept task still waits: " << runningThreads() << " threads, "
                     << threadsBefore << " before";
  EXPECT_TRUE(portFree(port));
  EXPECT_FALSE(portFree(other));
  if (!ended) clock_.advance(std::chrono::hours(1));  // lets the destructor's join end all the same

  ASSERT_NO_FATAL_FAILURE(failOnce(other, 1));
  tunnels.reset();  // the other route's wait ends the same way
  EXPECT_TRUE(eventually([&] { return runningThreads() == threadsBefore - 2; }, 5s)) << runningThreads();
}

}  // namespace
}  // namespace viewerapp::tunnel_testing
