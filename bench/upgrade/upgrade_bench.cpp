// The relay-to-direct upgrade on loopback, per path kind: a session by ID starts on the fake
// relay while the fake host streams JPEG pictures, then the upgrade loop moves it onto a punched
// path. Each run is a new session with preferences of its own (a scratch folder), so no run
// starts on the path an earlier one remembered. The session clock is the real one: the loop's
// first wait (2 s) is part of what a user waits. Measured per run, by polling the session every
// 200 µs on the steady clock:
//   - relay start to hand-off: from the session's relay link up (consent given) to the new link
//     current, split into the loop's wait (until the pass starts) and the pass itself, for
//     "hole-punch", "reverse" (the host's punch silent) and "birthday-punch" (both ends
//     symmetric); a run whose session ends on another path than the one asked for counts as
//     failed;
//   - the picture gap: from the last picture tile over the relay to the first one over the new
//     link;
// beside the anchor, a direct connect's time to the first picture over a reachable candidate.
// Medians of -runs runs each (5 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "base/flags.h"
#include "base/net/tcp.h"
#include "base/task.h"
#include "fakehost/relay_attachment.h"
#include "fakereflector/fake_reflector.h"
#include "fakerelay/fake_relay.h"
#include "support/bench_scratch.h"
#include "support/bench_stores.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = 200us;

double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool waitUntil(const std::function<bool()>& pred, base::Duration limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

uint64_t tiles(viewerapp::App& app) {
  const auto counters = app.scr().counters();
  return counters.tilesInPlace + counters.tilesAside;
}

int closedPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  return listener ? (*listener)->localAddress().port() : 1;
}

struct Run {
  bool ok = false;
  std::string why;       // what went wrong, for a run that is not ok
  double waitMs = 0;     // relay up to the pass's start (the loop's wait)
  double passMs = 0;     // the pass's start to the hand-off
  double handoffMs = 0;  // relay up to the hand-off; for the anchor, connect to the first picture
  double gapMs = 0;      // the last tile over the relay to the first over the new link
};

enum class Kind { HolePunch, Reverse, Birthday, Direct };

const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::HolePunch: return "hole-punch";
    case Kind::Reverse: return "reverse";
    case Kind::Birthday: return "birthday-punch";
    case Kind::Direct: return "direct (anchor)";
  }
  return "";
}

Run once(Kind kind) {
  Run run;
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  fakehost::Options hostOptions;
  hostOptions.script.video.codec = fakehost::VideoCodec::Jpeg;
  hostOptions.script.video.width = 320;
  hostOptions.script.video.height = 200;
  hostOptions.script.video.fps = 30;
  auto host = fakehost::FakeHost::start(hostOptions);
  fakereflector::ReflectorOptions reflectorOptions;
  if (kind == Kind::Birthday) reflectorOptions.mode = fakereflector::ReflectorMode::MappingPerDestination;
  auto reflector = fakereflector::FakeReflector::start(reflectorOptions);
  if (!endpoint || !host || !reflector) {
    run.why = "the fake relay, host or reflector did not start";
    return run;
  }

  fakerelay::HostInfo info = fakehost::relayInfo(**host);
  if (kind != Kind::Direct) info.port = closedPort();
  if (kind == Kind::Birthday) info.nat = "symmetric";
  fakehost::PunchOptions punches;
  punches.answerPunch = kind != Kind::Reverse;
  punches.wideSockets = 4;
  auto attached = fakehost::RelayAttachment::attach(**host, (*endpoint)->url(), info, {}, punches);
  if (!attached) {
    run.why = "the host did not attach to the relay";
    return run;
  }

  relay::ClientOptions clientOptions;
  clientOptions.builtinEndpoints = {(*endpoint)->url()};
  clientOptions.signingKey = base::build::kRelaySigningKey;
  relay::Client client(clientOptions);
  viewerapp::RelayClientOptions dialling;
  dialling.relay.relay = &client;
  dialling.ownGlobalIPv6 = [] { return false; };
  dialling.p2p.relay = &client;
  dialling.p2p.reflector = [address = (*reflector)->address()] { return address; };
  // Loopback only: no LAN interface to offer and no router to map a port (the system's router
  // mapper would wait out its limit before every forward punch).
  dialling.p2p.interfaces = [] { return base::Result<std::vector<base::net::Interface>>(std::vector<base::net::Interface>{}); };
  dialling.p2p.portMap.map = [](int, base::Duration) -> base::Result<viewerapp::p2pMapping> {
    return base::fail("port mapping: no router on loopback");
  };
  dialling.p2p.portMap.mapTimeout = [](int, base::Duration, base::Duration) -> base::Result<viewerapp::p2pMapping> {
    return base::fail("port mapping: no router on loopback");
  };
  dialling.p2p.portMap.globallyRoutable = [](const base::net::Address&) { return false; };
  dialling.p2p.bindV4 = base::net::Address::parseIp("127.0.0.2").value();
  dialling.p2p.limits.punch = 2s;
  dialling.p2p.punch.quiet = [](std::string_view) {};
  dialling.natDetectLimit = 2s;

  // Preferences of this run alone: a remembered path would skip the relay on the next run.
  benchsupport::ScratchDir scratch;
  benchsupport::ScratchStores stores(scratch.path());
  viewerapp::AppServices services = stores.services();
  services.relay = std::make_shared<viewerapp::RelayClientDialing>(dialling);
  auto app = viewerapp::newApp("123 456 7890", 0, "viewer-bench", true, withSessionParts(services));

  const auto started = Clock::now();
  app->connect();
  if (kind == Kind::Direct) {
    run.ok = waitUntil([&] { return tiles(*app) > 0; }, 20s);
    run.handoffMs = msSince(started, Clock::now());
    if (!run.ok) run.why = "no picture within 20 s";
  } else if (!waitUntil([&] { return app->state() == viewerapp::kStateConnected; }, 30s)) {
    run.why = "the session did not connect within 30 s";
  } else if (!app->snapshot().viaRelay) {
    run.why = "the session did not start on the relay (path " + app->snapshot().p2pKind + ")";
  } else {
    const auto onRelay = Clock::now();
    std::optional<Clock::time_point> passAt, movedAt, lastTileAt;
    uint64_t lastTiles = tiles(*app);
    const auto end = onRelay + 60s;
    while (Clock::now() < end) {
      const auto now = Clock::now();
      const auto snapshot = app->snapshot();
      const uint64_t count = tiles(*app);
      if (!passAt && snapshot.upgrading) passAt = now;
      if (!movedAt && !snapshot.viaRelay) {
        movedAt = now;
        if (!passAt) passAt = now;  // a pass shorter than one poll
      }
      if (count > lastTiles) {
        lastTiles = count;
        // The first tile after the hand-off closes the gap the last one before it opened.
        if (movedAt) {
          if (lastTileAt) run.gapMs = msSince(*lastTileAt, now);
          break;
        }
        lastTileAt = now;
      }
      std::this_thread::sleep_for(kPoll);
    }
    if (!movedAt) {
      run.why = "still on the relay after 60 s";
    } else if (app->snapshot().p2pKind.rfind(nameOf(kind), 0) != 0) {
      run.why = "moved onto \"" + app->snapshot().p2pKind + "\"";
    } else if (!lastTileAt) {
      run.why = "no picture over the relay before the hand-off";
    } else if (run.gapMs == 0) {
      run.why = "no picture over the new link within 60 s";
    } else {
      run.ok = true;
      run.waitMs = msSince(onRelay, *passAt);
      run.passMs = msSince(*passAt, *movedAt);
      run.handoffMs = msSince(onRelay, *movedAt);
    }
  }
  app->disconnect();
  (void)base::waitForBackgroundTasks(20s);
  app.reset();
  (*attached)->detach();
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  base::FlagSet flags("zvn_bench_upgrade");
  flags.intFlag("runs", &runs, "runs per path kind");
  const auto outcome = flags.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  if (runs < 1) {
    std::fprintf(stderr, "zvn_bench_upgrade: -runs must be positive\n");
    return 2;
  }
  std::printf("%-16s %5s %14s %14s %18s %16s\n", "path", "runs", "wait (ms)", "pass (ms)", "relay→hand-off (ms)",
              "picture gap (ms)");
  for (Kind kind : {Kind::Direct, Kind::HolePunch, Kind::Reverse, Kind::Birthday}) {
    std::vector<double> waits, passes, handoffs, gaps;
    std::vector<std::string> failures;
    for (int i = 0; i < runs; ++i) {
      const Run run = once(kind);
      if (!run.ok) {
        failures.push_back(run.why);
        continue;
      }
      waits.push_back(run.waitMs);
      passes.push_back(run.passMs);
      handoffs.push_back(run.handoffMs);
      gaps.push_back(run.gapMs);
    }
    if (kind == Kind::Direct) {
      std::printf("%-16s %5zu %14s %14s %18.1f %16s   (connect to first picture)\n", nameOf(kind), handoffs.size(), "-",
                  "-", median(handoffs), "-");
    } else {
      std::printf("%-16s %5zu %14.1f %14.1f %18.1f %16.1f\n", nameOf(kind), handoffs.size(), median(waits),
                  median(passes), median(handoffs), median(gaps));
    }
    for (const auto& why : failures) std::printf("  a run of %s failed: %s\n", nameOf(kind), why.c_str());
  }
  return 0;
}
