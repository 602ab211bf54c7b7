// Port forwards against a host the test plays: the tunnel object sends its messages to a
// recorder, the test hands it the host's messages as the link's read task would, and plays the
// local application on loopback.
#include "viewerapp/side/tunnels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "tunnel_crowd.h"
#include "tunnel_fixture.h"

namespace viewerapp::tunnel_testing {
namespace {

class TunnelsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Tunnels> make(tunnelTimes times = {.answerWait = 10s, .writeDeadline = 10s}) {
    return std::make_unique<Tunnels>(Tunnels::Env{
        .send = [this](std::span<const uint8_t> header, std::span<const uint8_t> payload) { sent_.add(header, payload); },
        .redraw = [this] { redraws_.fetch_add(1); },
        .log = [this](const std::string& line) {
          std::lock_guard lock(notesMu_);
          notes_.push_back(line);
        },
        .times = times,
    });
  }
  std::vector<std::string> notes() const {
    std::lock_guard lock(notesMu_);
    return notes_;
  }
  // A local connection to the tunnel on `port` whose open (stream `id`) the host answered `status`.
  std::shared_ptr<base::net::TcpConn> opened(Tunnels& tunnels, int port, uint32_t id, uint8_t status = 0) {
    auto conn = dialLocal(port);
    EXPECT_TRUE(sent_.waitFor(id, 'o')) << "no open for stream " << id;
    const uint8_t answer[] = {status};
    auto message = frame(id, 'a');
    message.push_back(answer[0]);
    tunnels.onTunnel(message);
    return conn;
  }

  SentFrames sent_;
  std::atomic<int> redraws_{0};
  mutable std::mutex notesMu_;
  std::vector<std::string> notes_;  // (notesMu_) the session log's lines
};

// A host that opens every stream it is asked for: each open the tunnels sent is answered 0, on a
// task of its own as the link's read task would deliver it, until the host is destroyed (at most
// two minutes).
class OpeningHost {
 public:
  OpeningHost(Tunnels& tunnels, const SentFrames& sent)
      : thread_([this, &tunnels, &sent] {
          size_t seen = 0;
          const auto until = std::chrono::steady_clock::now() + 2min;
          while (!stop_.load() && std::chrono::steady_clock::now() < until) {
            const auto fresh = sent.since(seen);
            seen += fresh.size();
            for (const sentFrame& message : fresh) {
              if (message.letter != 'o') continue;
              auto answer = frame(message.id, 'a');
              answer.push_back(0);
              tunnels.onTunnel(answer);
              opened_.fetch_add(1);
            }
            if (fresh.empty()) std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~OpeningHost() {
    stop_.store(true);
    thread_.join();
  }
  size_t opened() const { return opened_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> opened_{0};
  std::thread thread_;
};

TEST(TunnelFramesTest, HeaderIsABigEndianIdAndALetter) {
  const uint8_t payload[] = {'h', 'i'};
  const auto message = encodeTunnelFrame(0x01020304, 'd', payload);
  EXPECT_EQ(message, (std::vector<uint8_t>{1, 2, 3, 4, 'd', 'h', 'i'}));
  auto parsed = parseTunnelFrame(message);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->id, 0x01020304u);
  EXPECT_EQ(parsed->letter, 'd');
  EXPECT_EQ(parsed->payload.size(), 2u);
  EXPECT_TRUE(parseTunnelFrame(encodeTunnelFrame(0xFFFFFFFF, 'c')));
  EXPECT_FALSE(parseTunnelFrame(std::span(message).first(4))) << "shorter than the header";
}

TEST_F(TunnelsTest, AddingATunnelChecksPortAndTargetInThatOrder) {
  auto tunnels = make();
  const int port = freePort();
  const struct {
    int port;
    std::string target;
    std::string error;     // "" when the tunnel is made
    std::string shown;     // the target the route list shows
  } cases[] = {
      {0, "127.0.0.1:80", "local port must be 1..65535", ""},
      {70000, "", "local port must be 1..65535", ""},  // the port is checked first
      {-1, "10.0.0.7:80", "local port must be 1..65535", ""},
      {port, "", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, "   ", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, "::1", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, "host:", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, ":22", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, "a:b:c", "remote target must be host:port (e.g. 127.0.0.1:3389)", ""},
      {port, "8080", "", "127.0.0.1:8080"},
      {port, "  10.0.0.7:3389 ", "", "10.0.0.7:3389"},
      {port, "[::1]:22", "", "[::1]:22"},
      {port, "fileserver.lan:445", "", "fileserver.lan:445"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " \"" + c.target + "\"");
    auto added = tunnels->addTunnel(c.port, c.target);
    if (!c.error.empty()) {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(added) << added.error().text();
    const auto routes = tunnels->tunnelSnapshot();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], (tunnelInfo{port, c.shown, "listening"}));
    EXPECT_FALSE(portFree(port)) << "the tunnel listens";
    tunnels->removeTunnel(port);
    EXPECT_TRUE(tunnels->tunnelSnapshot().empty());
    EXPECT_TRUE(portFree(port)) << "removing it closed its listener";
  }
}

TEST_F(TunnelsTest, APortTakenByATunnelOrAnotherProgramIsRefused) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:80"));
  const size_t before = openDescriptors();
  auto again = tunnels->addTunnel(port, "10.0.0.8:80");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "local port " + std::to_string(port) + " is already used by a tunnel");
  EXPECT_EQ(openDescriptors(), before) << "refused before any socket was opened";
  EXPECT_EQ(tunnels->tunnelSnapshot().size(), 1u);

  auto other = base::net::TcpListener::listen(*base::net::Address::parseIp("127.0.0.1", uint16_t(freePort())));
  ASSERT_TRUE(other);
  const int taken = (*other)->localAddress().port();
  auto busy = tunnels->addTunnel(taken, "10.0.0.7:80");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().text().starts_with("cannot open local port " + std::to_string(taken) + ": "))
      << busy.error().text();
  EXPECT_GT(busy.error().text().size(), ("cannot open local port " + std::to_string(taken) + ": ").size())
      << "the cause is kept";
  EXPECT_EQ(tunnels->tunnelSnapshot().size(), 1u);
}

TEST_F(TunnelsTest, AStreamOpensCarriesBytesBothWaysAndTheHostsCloseEndsIt) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  auto conn = opened(*tunnels, port, 1);
  ASSERT_TRUE(conn);
  EXPECT_EQ(sent_.waitFor(1, 'o')->payload, "10.0.0.7:22");

  ASSERT_TRUE(conn->writeAll(std::string_view("hello")));
  EXPECT_TRUE(eventually([&] { return sent_.dataOf(1) == "hello"; }));
  tunnels->onTunnel(frame(1, 'd', "world"));
  tunnels->onTunnel(frame(1, 'd'));  // an empty chunk writes nothing
  tunnels->onTunnel(frame(1, 'd', "!"));
  EXPECT_EQ(readExactly(*conn, 6), "world!");

  // The host's last bytes and its close come together: the bytes are written before the end.
  const std::string tail(3 * kTunnelChunkBytes + 11, 't');
  tunnels->onTunnel(frame(1, 'd', tail));
  tunnels->onTunnel(frame(1, 'c'));
  EXPECT_EQ(readExactly(*conn, tail.size()), tail);
  EXPECT_TRUE(endsWithin(*conn, 5000ms)) << "the host's close closes the local connection";
  ASSERT_TRUE(sent_.waitFor(1, 'c')) << "the reader's end tells the host";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sent_.count(1, 'c'), 1u) << "exactly one close goes back";
  tunnels->onTunnel(frame(1, 'd', "late"));  // data for an ended stream is dropped
}

// A server that speaks first (SSH, SMTP): its first bytes follow the answer on the same read
// task, before the stream's own task has woken up.
TEST_F(TunnelsTest, DataRightBehindTheAnswerIsKept) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  for (uint32_t id = 1; id <= 20; ++id) {
    SCOPED_TRACE(id);
    auto conn = dialLocal(port);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(sent_.waitFor(id, 'o'));
    auto answer = frame(id, 'a');
    answer.push_back(0);
    tunnels->onTunnel(answer);
    tunnels->onTunnel(frame(id, 'd', "SSH-2.0-banner\r\n"));
    EXPECT_EQ(readExactly(*conn, 16), "SSH-2.0-banner\r\n");
    (void)conn->close();
  }
}

// The host's bytes go straight into the local socket while it has room, and to the stream's
// writer when it has none; once the writer holds bytes, later ones queue behind them. An
// application that falls far behind and then catches up gets every byte once, in order.
TEST_F(TunnelsTest, BytesKeepTheirOrderWhenTheLocalApplicationFallsBehindAndCatchesUp) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  auto conn = opened(*tunnels, port, 1);
  ASSERT_TRUE(conn);
  std::this_thread::sleep_for(100ms);  // the stream is live once the answer is taken

  // Far more than both socket buffers, sent while the application reads nothing (the queue
  // holds it all, so the deliveries never wait), then a last chunk once it has read the rest.
  constexpr size_t kBurstChunks = 200;
  std::string burst(kBurstChunks * kTunnelChunkBytes, '\0');
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 131 + (i >> 15));
  for (size_t at = 0; at < burst.size(); at += kTunnelChunkBytes)
    tunnels->onTunnel(frame(1, 'd', std::string_view(burst).substr(at, kTunnelChunkBytes)));
  const std::string received = readExactly(*conn, burst.size(), 30s);
  ASSERT_EQ(received.size(), burst.size()) << "the application got less than was sent";
  EXPECT_TRUE(received == burst) << "bytes were lost, doubled or reordered";

  tunnels->onTunnel(frame(1, 'd', "tail"));
  EXPECT_EQ(readExactly(*conn, 4), "tail");
}

TEST_F(TunnelsTest, TheLocalSidesEndSendsExactlyOneClose) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  auto conn = opened(*tunnels, port, 1);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->writeAll(std::string_view("bye")));
  EXPECT_TRUE(eventually([&] { return sent_.dataOf(1) == "bye"; }));
  (void)conn->close();
  ASSERT_TRUE(sent_.waitFor(1, 'c'));
  tunnels->onTunnel(frame(1, 'c'));  // the host's own close crosses it
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sent_.count(1, 'c'), 1u);
}

TEST_F(TunnelsTest, AnOpenThatFailsOrIsNotAnsweredClosesTheLocalConnection) {
  // The answer wait is short here; each case gets a stream of its own.
  auto tunnels = make({.answerWait = 400ms, .writeDeadline = 10s});
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  const struct {
    const char* name;
    std::optional<std::vector<uint8_t>> answer;  // none: the host stays silent
  } cases[] = {
      {"refused", std::vector<uint8_t>{1}},
      {"another failure", std::vector<uint8_t>{7}},
      {"no status byte", std::vector<uint8_t>{}},
      {"no answer", std::nullopt},
  };
  uint32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    auto conn = dialLocal(port);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(sent_.waitFor(id, 'o'));
    if (c.answer) {
      auto message = frame(id, 'a');
      message.insert(message.end(), c.answer->begin(), c.answer->end());
      tunnels->onTunnel(message);
    }
    EXPECT_TRUE(endsWithin(*conn, 5000ms)) << "the local connection is closed";
    // A late answer and data for that id change nothing.
    const uint8_t ok[] = {0};
    auto late = frame(id, 'a');
    late.push_back(ok[0]);
    tunnels->onTunnel(late);
    tunnels->onTunnel(frame(id, 'd', "late"));
    EXPECT_EQ(sent_.count(id, 'c'), 0u) << "nothing more is sent for a stream that never opened";
    EXPECT_EQ(sent_.count(id, 'd'), 0u);
  }
}

TEST_F(TunnelsTest, StreamIdsStartAtOneAndKeepRisingWhenEveryStreamEnds) {
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  auto first = opened(*tunnels, port, 1);
  auto second = opened(*tunnels, port, 2);
  ASSERT_TRUE(first && second);
  tunnels->closeTunnelStreams();  // a link ended
  EXPECT_TRUE(endsWithin(*first, 5000ms));
  EXPECT_TRUE(endsWithin(*second, 5000ms));
  EXPECT_EQ(tunnels->tunnelSnapshot().size(), 1u) << "the tunnel keeps listening";
  auto third = opened(*tunnels, port, 3);
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->writeAll(std::string_view("x")));
  EXPECT_TRUE(eventually([&] { return sent_.dataOf(3) == "x"; }));
  for (const auto& f : sent_.all()) EXPECT_LE(f.id, 3u);
}

TEST_F(TunnelsTest, RemovingATunnelEndsOnlyItsOwnStreamsAndOpens) {
  auto tunnels = make({.answerWait = 60s, .writeDeadline = 10s});
  const int portA = freePort();
  ASSERT_TRUE(tunnels->addTunnel(portA, "10.0.0.7:22"));
  const int portB = freePort();
  ASSERT_TRUE(tunnels->addTunnel(portB, "10.0.0.8:80"));
  auto a = opened(*tunnels, portA, 1);
  auto b = opened(*tunnels, portB, 2);
  auto waitingA = dialLocal(portA);  // open 3 stays unanswered
  ASSERT_TRUE(sent_.waitFor(3, 'o'));
  auto waitingB = dialLocal(portB);  // open 4 too
  ASSERT_TRUE(sent_.waitFor(4, 'o'));
  ASSERT_TRUE(a && b && waitingA && waitingB);

  tunnels->removeTunnel(portA);
  EXPECT_TRUE(endsWithin(*a, 5000ms)) << "the removed tunnel's stream ends";
  EXPECT_TRUE(endsWithin(*waitingA, 5000ms)) << "its waiting open ends at once, not after the answer wait";
  EXPECT_TRUE(portFree(portA));
  EXPECT_EQ(tunnels->tunnelSnapshot(), (std::vector<tunnelInfo>{{portB, "10.0.0.8:80", "listening"}}));

  // The other tunnel's stream and open go on.
  ASSERT_TRUE(b->writeAll(std::string_view("still here")));
  EXPECT_TRUE(eventually([&] { return sent_.dataOf(2) == "still here"; }));
  tunnels->onTunnel(frame(2, 'd', "and here"));
  EXPECT_EQ(readExactly(*b, 8), "and here");
  const uint8_t ok = 0;
  auto answer = frame(4, 'a');
  answer.push_back(ok);
  tunnels->onTunnel(answer);
  ASSERT_TRUE(waitingB->writeAll(std::string_view("late open")));
  EXPECT_TRUE(eventually([&] { return sent_.dataOf(4) == "late open"; }));
  EXPECT_EQ(sent_.count(2, 'c'), 0u);
  EXPECT_EQ(sent_.count(4, 'c'), 0u);

  tunnels->removeTunnel(portA);  // a port without a tunnel removes nothing
  EXPECT_EQ(tunnels->tunnelSnapshot().size(), 1u);
}

// A local application that stops reading: the writer's queue fills, the delivery of the next
// chunk waits in onTunnel (the link's read task), and the write deadline ends the stream.
TEST_F(TunnelsTest, ALocalApplicationThatStopsReadingHoldsTheReadTaskUntilTheWriteDeadline) {
  constexpr auto kDeadline = 2s;
  constexpr auto kHeld = 500ms;  // well inside the deadline, well above a loaded scheduler's pause
  auto tunnels = make({.answerWait = 10s, .writeDeadline = kDeadline});
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  auto conn = opened(*tunnels, port, 1);  // never read
  ASSERT_TRUE(conn);
  std::this_thread::sleep_for(100ms);  // the stream is live once the answer is taken

  // The read task: chunks as fast as onTunnel takes them (bounded: 4096 chunks, 128 MiB).
  const auto message = frame(1, 'd', std::string(kTunnelChunkBytes, 'x'));
  std::atomic<int> delivered{0};
  std::atomic<bool> enough{false};
  std::thread readTask([&] {
    for (int i = 0; i < 4096 && !enough.load(); ++i) {
      tunnels->onTunnel(message);
      delivered.fetch_add(1);
    }
  });
  // Watch it: at some point it stops making progress while the stream is still live.
  bool held = false;
  int last = -1;
  auto lastChange = std::chrono::steady_clock::now();
  const auto until = lastChange + 30s;
  while (sent_.count(1, 'c') == 0 && std::chrono::steady_clock::now() < until) {
    const int now = delivered.load();
    if (now != last) {
      last = now;
      lastChange = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastChange >= kHeld) {
      held = true;
    }
    std::this_thread::sleep_for(10ms);
  }
  const bool ended = sent_.waitFor(1, 'c', 10s).has_value();
  enough.store(true);
  readTask.join();  // once the stream ended, its deliveries no longer wait
  EXPECT_TRUE(held) << "the read task was never held by the full queue";
  EXPECT_TRUE(ended) << "the write deadline ended the stream";
  EXPECT_TRUE(endsWithin(*conn, 5000ms));
}

TEST_F(TunnelsTest, NothingIsLeftOpenAfterwards) {
  const size_t before = openDescriptors();
  {
    auto tunnels = make({.answerWait = 30s, .writeDeadline = 10s});
    const int port = freePort();
    ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
    const int other = freePort();
    ASSERT_TRUE(tunnels->addTunnel(other, "10.0.0.7:23"));
    auto live = opened(*tunnels, port, 1);
    auto waiting = dialLocal(other);  // left waiting for its answer
    ASSERT_TRUE(live && waiting);
    ASSERT_TRUE(sent_.waitFor(2, 'o'));
    ASSERT_TRUE(live->writeAll(std::string_view("x")));
    EXPECT_TRUE(eventually([&] { return sent_.dataOf(1) == "x"; }));
    (void)live->close();
    (void)waiting->close();
    live.reset();
    waiting.reset();
  }  // the destructor ends the tasks: the waiting open does not take its 30 s
  EXPECT_TRUE(eventually([&] { return openDescriptors() == before; })) << openDescriptors() << " vs " << before;
}

// Thousands of local connections to one route whose host opens every stream: the route serves
// its most, each on its connection's descriptors and its two tasks, and closes the others as it accepts them
// (no task for those), with one line in the session log for the whole burst. Every stream it
// serves carries bytes both ways, and one that ends makes room for the next connection.
TEST_F(TunnelsTest, ACrowdOfLocalConnectionsIsServedUpToTheRouteLimitAndTheRestIsRefused) {
  const size_t threadsBefore = runningThreads();
  const size_t descriptorsBefore = openDescriptors();
  auto tunnels = make();
  const int port = freePort();
  ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:22"));
  OpeningHost host(*tunnels, sent_);
  constexpr size_t kCrowd = 2000;
  LocalCrowd crowd;
  ASSERT_EQ(crowd.open(port, kCrowd), kCrowd);

  const size_t refused = kCrowd - kTunnelStreamsPerRoute;
  EXPECT_TRUE(eventually([&] { return crowd.countEnded() >= refused; }, 30s))
      << crowd.countEnded() << " of the connections over the limit were closed";
  ASSERT_TRUE(eventually([&] { return host.opened() >= kTunnelStreamsPerRoute; }, 30s)) << host.opened();
  std::this_thread::sleep_for(100ms);  // anything more would have been accepted by now
  EXPECT_EQ(host.opened(), kTunnelStreamsPerRoute) << "opens sent for one route";
  EXPECT_EQ(crowd.countEnded(), refused);
  // Reader and writer per stream, the accept task and the host's; the crowd itself has none.
  EXPECT_LE(runningThreads(), threadsBefore + 2 * kTunnelStreamsPerRoute + 4)
      << "threads for " << kTunnelStreamsPerRoute << " streams";
  // A served connection holds its socket and the two wake descriptors of its reads and writes.
  EXPECT_LE(openDescriptors(), descriptorsBefore + crowd.size() + 3 * kTunnelStreamsPerRoute + 16)
      << "descriptors besides the crowd's own";

  // Each application says who it is; the host answers each stream by name.
  crowd.writeEach([](size_t i) { return "app " + std::to_string(i) + "."; });
  std::map<size_t, uint32_t> streamOf;  // crowd member → stream id
  ASSERT_TRUE(eventually([&] {
    streamOf.clear();
    for (uint32_t id = 1; id <= kTunnelStreamsPerRoute; ++id) {
      const std::string data = sent_.dataOf(id);
      if (data.size() < 6 || data.back() != '.') return false;
      streamOf[std::stoul(data.substr(4))] = id;
    }
    return true;
  })) << "not every served stream forwarded its application's bytes";
  EXPECT_EQ(streamOf.size(), kTunnelStreamsPerRoute);
  for (const auto& [member, id] : streamOf) tunnels->onTunnel(frame(id, 'd', "to app " + std::to_string(member)));
  EXPECT_TRUE(eventually([&] {
    crowd.countEnded();
    for (const auto& [member, id] : streamOf)
      if (crowd.received(member) != "to app " + std::to_string(member)) return false;
    return true;
  })) << "not every served application got the host's bytes";

  const auto lines = notes();
  ASSERT_EQ(lines.size(), 1u) << "one line for the whole burst";
  EXPECT_NE(lines[0].find("local port " + std::to_string(port)), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(std::to_string(kTunnelStreamsPerRoute)), std::string::npos) << lines[0];

  // One application leaves: its stream ends with one close, and a newcomer is served again.
  const auto [leaving, leavingId] = *streamOf.begin();
  crowd.leave(leaving);
  ASSERT_TRUE(sent_.waitFor(leavingId, 'c'));
  ASSERT_EQ(crowd.open(port, 1), 1u);
  EXPECT_TRUE(eventually([&] { return host.opened() == kTunnelStreamsPerRoute + 1; })) << host.opened();
}

// The limit of all routes together: two full routes leave a third nothing, and its refusals get
// a line of their own naming that limit.
TEST_F(TunnelsTest, AllRoutesTogetherServeNoMoreThanTheirLimit) {
  static_assert(2 * kTunnelStreamsPerRoute >= kTunnelStreamsInAll, "two full routes reach the limit of all");
  auto tunnels = make();
  OpeningHost host(*tunnels, sent_);
  LocalCrowd crowd;
  constexpr size_t kExtra = 10;
  std::vector<int> ports;
  for (int route = 0; route < 3; ++route) {
    const int port = freePort();
    ASSERT_TRUE(tunnels->addTunnel(port, "10.0.0.7:" + std::to_string(22 + route)));
    ports.push_back(port);
    ASSERT_EQ(crowd.open(port, kTunnelStreamsPerRoute + kExtra), kTunnelStreamsPerRoute + kExtra);
  }
  const size_t served = kTunnelStreamsInAll;
  EXPECT_TRUE(eventually([&] { return crowd.countEnded() >= crowd.size() - served; }, 30s)) << crowd.countEnded();
  EXPECT_TRUE(eventually([&] { return host.opened() >= served; }, 30s)) << host.opened();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.opened(), served);
  EXPECT_EQ(crowd.countEnded(), crowd.size() - served);

  const auto lines = notes();
  ASSERT_EQ(lines.size(), 3u) << "one line per route's burst";
  const auto third = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find("local port " + std::to_string(ports[2])) != std::string::npos;
  });
  ASSERT_NE(third, lines.end()) << "no line for the route that got nothing";
  EXPECT_NE(third->find(std::to_string(kTunnelStreamsInAll)), std::string::npos) << *third;
}

}  // namespace
}  // namespace viewerapp::tunnel_testing
