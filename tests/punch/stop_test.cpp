// A stop ends every punch operation that waits: asked for before the call, the operation sends
// nothing; asked for while it waits in a read, the read ends at once. The limits and read
// windows here are an hour on the real clock, so only the stop can end an operation within the
// test's patience.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stop_token>

#include "base/net/errors.h"
#include "fakereflector/fake_reflector.h"
#include "punch/birthday.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "punch_helpers.h"

using namespace std::chrono_literals;
using base::net::Address;

namespace punch {
namespace {

using namespace punch::testing;

constexpr auto kNever = std::chrono::hours(1);

// Every interval an hour: a loop that does not see the stop waits that long in one read.
Options hourLong(std::stop_token stop) {
  Options options;
  options.quiet = [](std::string_view) {};
  options.stop = std::move(stop);
  options.intervals.probeResend = kNever;
  options.intervals.punchRead = kNever;
  options.intervals.awaitRead = kNever;
  options.intervals.birthdayRead = kNever;
  options.intervals.synTick = kNever;
  options.intervals.birthdaySynTick = kNever;
  return options;
}

struct World {
  std::unique_ptr<fakereflector::FakeReflector> reflector;  // silent: it only counts probes
  std::shared_ptr<base::net::UdpSocket> socket = bindOn(kThisSide);
  std::shared_ptr<base::net::UdpSocket> peer = bindOn(kPeerSide);  // reads nothing, answers nothing

  World() {
    auto started = fakereflector::FakeReflector::start({.mode = fakereflector::ReflectorMode::Silent});
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    if (started) reflector = std::move(*started);
  }
  // How many datagrams the operation has sent so far (to the reflector or the peer).
  size_t sent() const { return reflector->probes(0) + peerDatagrams; }
  size_t peerDatagrams = 0;
};

TEST(PunchStop, EveryWaitingOperationEndsAtOnce) {
  using Operation = std::function<base::Status(World&, const Options&)>;
  struct Case {
    const char* name;
    Operation run;
    bool sendsFirst;       // the operation sends before it waits (so the test can see it waiting)
    bool clearsDeadline;   // the birthday punch leaves its sockets' deadlines in the past
  };
  const auto asStatus = [](const auto& result) -> base::Status {
    if (result) return base::ok();
    return base::fail(result.error());
  };
  const Case cases[] = {
      {"Reflexive",
       [&](World& w, const Options& o) { return asStatus(Reflexive(*w.socket, w.reflector->address(), kNever, o)); },
       true, true},
      {"Punch",
       [&](World& w, const Options& o) { return asStatus(Punch(*w.socket, w.peer->localAddress(), kNever, o)); },
       true, true},
      {"AwaitPeer", [&](World& w, const Options& o) { return asStatus(AwaitPeer(*w.socket, kNever, o)); }, false,
       true},
      {"PunchBirthday",
       [&](World& w, const Options& o) {
         const std::shared_ptr<base::net::UdpSocket> sockets[] = {w.socket};
         const Address peers[] = {w.peer->localAddress()};
         return asStatus(PunchBirthday(sockets, peers, kNever, o));
       },
       true, false},
  };
  for (const Case& c : cases) {
    for (const bool stopFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (stopFirst ? ", stopped before the call" : ", stopped while it waits"));
      World world;
      ASSERT_TRUE(world.reflector);
      std::stop_source stop;
      if (stopFirst) stop.request_stop();
      const Options options = hourLong(stop.get_token());
      auto running = std::async(std::launch::async, [&] { return c.run(world, options); });
      if (!stopFirst) {
        if (c.sendsFirst) {
          // The first datagram is out: the operation now waits in a read (or is about to).
          ASSERT_TRUE(eventually([&] {
            if (receive(*world.peer, 1ms)) ++world.peerDatagrams;
            return world.sent() >= 1;
          }));
        }
        stop.request_stop();
      }
      ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready) << "the stop ended it";
      const base::Status status = running.get();
      ASSERT_FALSE(status);
      EXPECT_TRUE(status.error().is(base::net::kErrCanceled)) << status.error().text();
      if (stopFirst) {
        while (receive(*world.peer, 20ms)) ++world.peerDatagrams;
        EXPECT_EQ(world.sent(), 0u) << "nothing was sent";
      }
      if (c.clearsDeadline) expectNoReadDeadline(*world.socket);
    }
  }
}

// Detection stopped while it waits for the first answer asks no second socket.
TEST(PunchStop, DetectNATStableEndsWithoutAnotherSocket) {
  World world;
  ASSERT_TRUE(world.reflector);
  std::stop_source stop;
  const Options options = hourLong(stop.get_token());
  std::atomic<int> opened{0};
  const SocketOpener open = [&]() -> base::Result<std::unique_ptr<base::net::UdpSocket>> {
    opened.fetch_add(1);
    return base::net::UdpSocket::bind(Address::parseIp(kThisSide, 0).value());
  };
  auto running = std::async(std::launch::async,
                            [&] { return DetectNATStable(world.reflector->address(), kNever, options, open); });
  ASSERT_TRUE(eventually([&] { return world.reflector->probes(0) >= 1; }));
  stop.request_stop();
  ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready) << "the stop ended it";
  EXPECT_EQ(running.get(), NatKind::NoAnswer);
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(world.reflector->probes(0), 1u);
  EXPECT_EQ(world.reflector->probes(1), 0u);
}

}  // namespace
}  // namespace punch
