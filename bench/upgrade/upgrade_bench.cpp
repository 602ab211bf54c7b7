// The relay-to-direct upgrade on loopback, per path kind: a session by ID starts on the fake
// relay while the fake host streams JPEG pictures, then the upgrade loop's first pass moves it
// onto a punched path. Measured per run:
//   - relay start to hand-off: from the session's relay link up (consent given) to the new link
//     current, for "hole-punch", "reverse" (the host's punch silent) and "birthday-punch";
//   - the picture gap: the longest time without a picture tile around the hand-off;
// beside the anchor, a direct connect's time to the first picture over a reachable candidate.
// Medians of -runs runs each (5 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "viewerapp/session/app.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

bool waitUntil(const std::function<bool()>& pred, base::Duration limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(200us);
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
  double handoffMs = 0;
  double gapMs = 0;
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
  if (!endpoint || !host || !reflector) return run;

  fakerelay::HostInfo info = fakehost::relayInfo(**host);
  if (kind != Kind::Direct) info.port = closedPort();
  if (kind == Kind::Birthday) info.nat = "symmetric";
  fakehost::PunchOptions punches;
  punches.answerPunch = kind != Kind::Reverse;
  punches.wideSockets = 4;
  auto attached = fakehost::RelayAttachment::attach(**host, (*endpoint)->url(), info, {}, punches);
  if (!attached) return run;

  relay::ClientOptions clientOptions;
  clientOptions.builtinEndpoints = {(*endpoint)->url()};
  clientOptions.signingKey = base::build::kRelaySigningKey;
  relay::Client client(clientOptions);
  viewerapp::RelayClientOptions dialling;
  dialling.relay.relay = &client;
  dialling.ownGlobalIPv6 = [] { return false; };
  dialling.p2p.relay = &client;
  dialling.p2p.reflector = [address = (*reflector)->address()] { return address; };
  dialling.p2p.bindV4 = base::net::Address::parseIp("127.0.0.2").value();
  dialling.p2p.limits.punch = 2s;
  dialling.p2p.punch.quiet = [](std::string_view) {};
  dialling.natDetectLimit = 2s;

  base::ScaledClock fast(50);  // the loop's first wait (2 s) is 40 ms here
  viewerapp::AppServices services;
  services.clock = &fast;
  services.quiet = [](std::string_view) {};
  services.relay = std::make_shared<viewerapp::RelayClientDialing>(dialling);
  auto app = viewerapp::newApp("123 456 7890", 0, "viewer-bench", true, services);

  const auto started = Clock::now();
  app->connect();
  if (kind == Kind::Direct) {
    run.ok = waitUntil([&] { return tiles(*app) > 0; }, 20s);
    run.handoffMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  } else {
    if (!waitUntil([&] { return app->state() == viewerapp::kStateConnected; }, 30s)) return run;
    const auto onRelay = Clock::now();
    // The picture gap: sample the tile count while the hand-off happens.
    uint64_t lastTiles = tiles(*app);
    auto lastTileAt = Clock::now();
    double gap = 0;
    bool moved = false;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
      const uint64_t now = tiles(*app);
      if (now != lastTiles) {
        gap = std::max(gap, std::chrono::duration<double, std::milli>(Clock::now() - lastTileAt).count());
        lastTiles = now;
        lastTileAt = Clock::now();
        if (moved) break;  // the first picture after the hand-off closes the gap
      }
      if (!moved && !app->snapshot().viaRelay) {
        moved = true;
        run.handoffMs = std::chrono::duration<double, std::milli>(Clock::now() - onRelay).count();
      }
      std::this_thread::sleep_for(200us);
    }
    run.ok = moved;
    run.gapMs = gap;
  }
  app->disconnect();
  (void)base::waitForBackgroundTasks(20s);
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
  std::printf("%-18s %6s %22s %22s\n", "path", "runs", "relay→hand-off (ms)", "picture gap (ms)");
  for (Kind kind : {Kind::Direct, Kind::HolePunch, Kind::Reverse, Kind::Birthday}) {
    std::vector<double> handoffs, gaps;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
      const Run run = once(kind);
      if (!run.ok) {
        ++failed;
        continue;
      }
      handoffs.push_back(run.handoffMs);
      gaps.push_back(run.gapMs);
    }
    if (kind == Kind::Direct) {
      std::printf("%-18s %6zu %22.1f %22s   (time to first picture)\n", nameOf(kind), handoffs.size(),
                  median(handoffs), "-");
    } else {
      std::printf("%-18s %6zu %22.1f %22.1f\n", nameOf(kind), handoffs.size(), median(handoffs), median(gaps));
    }
    if (failed > 0) std::printf("  %d run(s) of %s did not complete\n", failed, nameOf(kind));
  }
  return 0;
}
