// The LAN scan: one discovery at a time on a task of the state, its answer kept in lanPeers. The
// answers come unauthenticated from anyone on the network, so a scan keeps a bounded number of
// hosts and bounded, printable texts of each; the cards draw them as plain text.
//
// Threads: scanLAN runs on a task of its own and writes only the LAN fields, under mu_;
// startLANScan runs on the window's task.
#include <utility>

#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/home/home_page.h"

namespace viewerapp {

namespace {

std::string boundedText(std::string_view text) {
  const std::string printable = base::printableText(text);
  return printable.substr(0, base::utf8Floor(printable, kLANTextLimit));
}

}  // namespace

std::vector<peerInfo> boundedLANPeers(std::vector<peerInfo> peers) {
  if (peers.size() > kMaxLANPeers) peers.resize(kMaxLANPeers);
  for (peerInfo& peer : peers) {
    peer.ID = boundedText(peer.ID);
    peer.Name = boundedText(peer.Name);
    peer.Version = boundedText(peer.Version);
  }
  return peers;
}

void zvnHomeState::scanLAN() {
  bool already = false;
  update([&](zvnHomeFields& f) {
    already = f.lanScanning;
    f.lanScanning = true;
  });
  if (already) return;
  invalidate();

  base::Result<std::vector<peerInfo>> found = services_.discoverPeers(services_.timings.lanScanTime);
  const base::WallTime at = services_.clock->wallNow();
  if (!found) dbg::Quiet("home: LAN scan: %v", found.error());
  update([&](zvnHomeFields& f) {
    if (found) {
      f.lanPeers = boundedLANPeers(std::move(*found));
      f.lanErr.clear();
    } else {
      // No scan ran: the last list stays and the card says why instead of "none found".
      f.lanErr = found.error().text();
    }
    f.lanScanning = false;
    f.lanScanned = true;
    f.lanScannedAt = at;
  });
  invalidate();
}

// Steps of the frame: a scan task (the Connect entry's first scan, "Refresh", the rescan).
void zvnHome::startLANScan() {
  zvnHomeState* raw = state.get();
  auto started = state->spawn("lan-scan", [raw](std::stop_token) { raw->scanLAN(); });
  if (!started) dbg::Quiet("home: LAN scan not started: %v", started.error());
}

}  // namespace viewerapp
