// The connection test's run on a session record: the guard, the rows and steps, the ID steps and
// the address step, and the verdict. The checks it calls are in nettest_checks.cpp (health probe,
// this machine's network, the defaults of the test's world) and nettest_punch.cpp (the
// peer-to-peer paths).
//
// Thread: the run is one task. It touches the record only under `mu` (the guard, each row, each
// step, the verdict) and never holds it across network I/O, a log write or a redraw.
#include "base/build_settings.h"
#include "relay/device_id.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

void App::addDiag(std::string label, bool passed, std::string detail) {
  {
    // The strings are copied into the row, not moved, because the log line below still needs them
    // after the lock is released.
    std::lock_guard lock(mu);
    nettest_.diag.push_back({label, passed, detail});
  }
  logf("test: [%s] %s — %s", passed ? "OK" : "FAIL", label, detail);
  invalidate();
}

void App::setDiagCurrent(std::string step) {
  {
    std::lock_guard lock(mu);
    nettest_.diagCurrent = step;
  }
  // An empty step only clears the display and is not logged.
  if (!step.empty()) logf("test: probing %s …", step);
  invalidate();
}

bool App::diagBusy() const {
  std::lock_guard lock(mu);
  return nettest_.diagRunning;
}

void App::runConnectivityTest() {
  std::string host;
  int port = 0;
  {
    std::lock_guard lock(mu);
    // Tested and set under one lock, so of two simultaneous calls only one runs; the other returns
    // without touching the first one's rows.
    if (nettest_.diagRunning) return;
    nettest_.diagRunning = true;
    nettest_.diag.clear();
    nettest_.diagVerdict.clear();
    nettest_.diagCurrent.clear();
    // Copied once, so the whole run tests one target even if the record's host or port changes
    // meanwhile.
    host = host_;
    port = port_;
  }
  invalidate();

  // Recorded as passed whatever the origin is: this row informs and checks nothing.
  addDiag("Encryption key", true, connectionKeyOrigin());
  const connTestServices& world = connTest_;
  bool directFound = false, p2pFound = false, p2pRan = false;

  auto probe = [&](const probeTarget& target) {
    const healthProbe result = probeHealthz(target.host, target.port, world.limits.healthProbe, *world.clock);
    const diagLine row = probeRow(target, result);
    addDiag(row.Label, row.OK, row.Detail);
    // Stays true once any probe succeeds: results of fail, OK, fail still leave a direct path
    // found.
    directFound = directFound || row.OK;
  };

  // A plain address has no relay record to look up, so it gets one probe and p2pRan stays false.
  if (!relay::IsID(host)) {
    probe({"Direct · LAN/host", host, port});
  } else {
    const std::string id = relay::NormalizeID(host);
    setDiagCurrent("Relay (lookup)");
    const base::Result<relay::Candidates> lookup = world.lookup(id);
    const auto [relayLine, outcome] = relayRow(lookup, id);
    addDiag(relayLine.Label, relayLine.OK, relayLine.Detail);
    // With the host offline there is no peer to punch to, so only this machine's own network is
    // examined. A Failed outcome takes neither branch and goes straight to the verdict.
    if (outcome == relayOutcome::Offline) localNetworkChecks();
    if (outcome == relayOutcome::Online) {
      // The lookup is dereferenced only in this branch, where relayRow has reported the host
      // online.
      const relay::Candidates& candidates = *lookup;
      if (auto version = versionRow(candidates, base::build::kVersion))
        addDiag(version->Label, version->OK, version->Detail);
      // Every candidate is probed, even after one succeeds, so that the rows show each path's own
      // result.
      for (const probeTarget& target : probeList(candidates)) {
        setDiagCurrent(target.label);
        probe(target);
      }

      setDiagCurrent("IPv6 availability");
      const std::vector<std::string> own6 = world.globalIPv6s();
      bool ipv6Punched = false;
      // The punch needs a global IPv6 address at both ends. If only this machine has one, the next
      // branch adds a failed row and no punch is tried.
      if (!own6.empty() && !candidates.IP6.empty()) {
        addDiag("IPv6", true,
                base::format("both ends have global IPv6 (you: %s · host: %d addr) → a direct NAT-free path is available",
                             own6.front(), candidates.IP6.size()));
        setDiagCurrent("IPv6 hole-punch");
        const auto [ok, detail] = testIPv6PunchPath(id);
        addDiag("P2P · IPv6-punch", ok, detail);
        ipv6Punched = ok;
      } else if (!own6.empty()) {
        addDiag("IPv6", false,
                "you have IPv6 (" + own6.front() +
                    ") but the host advertises none — enable IPv6 on the host's network for a NAT-free path.");
      } else {
        addDiag("IPv6", false,
                "this machine has NO global IPv6 — the cleanest NAT-free path (and the main escape from double-CGNAT) "
                "is unavailable. Enable IPv6 on your router / ISP; most mobile 5G already has it.");
      }

      setDiagCurrent("NAT type (both ends)");
      const diagLine nat = natRow(world.myNATKind(), candidates.Nat);
      addDiag(nat.Label, nat.OK, nat.Detail);

      setDiagCurrent("Forward hole-punch (UDP)");
      const auto [forwardOK, forwardDetail] = testPunchPath(id);
      addDiag("P2P · hole-punch", forwardOK, forwardDetail);

      setDiagCurrent("Reverse-dial (host dials back)");
      const auto [reverseOK, reverseDetail] = testReversePath(id);
      addDiag("Reverse-P2P · dial-back", reverseOK, reverseDetail);

      p2pFound = ipv6Punched || forwardOK || reverseOK;
      // The birthday punch is the last resort: it runs only when the IPv6 punch, the forward punch
      // and the reverse dial have all failed or, for IPv6, were not tried.
      if (!p2pFound) {
        setDiagCurrent("Birthday punch (symmetric NAT)");
        const auto [birthdayOK, birthdayDetail] = testBirthdayPath(id);
        addDiag("P2P · birthday-punch", birthdayOK, birthdayDetail);
        p2pFound = birthdayOK;
      }
      // Tells the verdict that peer-to-peer paths were tried, so that p2pFound being false can be
      // told apart from a run that never reached them.
      p2pRan = true;
    }
  }

  std::string verdict;
  {
    std::lock_guard lock(mu);
    // Built under the lock because it reads the shared rows; the local copy lets the log line run
    // without it.
    verdict = diagVerdictText(nettest_.diag, directFound, p2pFound, p2pRan);
    nettest_.diagVerdict = verdict;
  }
  logf("test: verdict — %s", verdict);
  invalidate();
  {
    std::lock_guard lock(mu);
    // Cleared only after the verdict is stored, so whoever sees the run as finished can read its
    // verdict. From here on a new run may start and clear the rows.
    nettest_.diagRunning = false;
    nettest_.diagCurrent.clear();
  }
  invalidate();
}

}  // namespace viewerapp
