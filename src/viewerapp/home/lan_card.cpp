// The LAN devices card of the Connect page: the hosts the last LAN scan found, one clickable row
// each (name or nickname, address, version, "Connect  →"), the scan's status, a "Refresh" chip,
// and a notice while nothing is listed. What a host sent is drawn as plain text; the scan has
// already bounded and cleaned it (lan_scan.cpp).
//
// Thread: the window's task. The card reads the frame snapshot and fields of the home only; the
// clicks are acted on by handle in the next frame.
#include <string>
#include <vector>

#include "base/text.h"
#include "gx/layout.h"
#include "grantui/style.h"
#include "viewerapp/home/home_column.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp {

namespace {

constexpr float kRowGapDp = 7;
constexpr const char* kLookingText = "Looking across your local network\u2026";
constexpr const char* kNoneFoundText =
    "No other ZVN devices were found. This machine's own Host is never listed here. Check that the other Host is "
    "online and on the same network.";
constexpr const char* kScanFailedText = "The local network could not be scanned: ";

gx::Dims fullWidth(gx::Context& ctx, const gx::Widget& widget) {
  gx::Context c = ctx;
  c.cs.min.x = c.cs.max.x;
  return widget(c);
}

// "3 found · scanning…", "none found", "scanning…" or nothing.
std::string scanStatus(const zvnFrameSnap& fs) {
  std::string status;
  if (!fs.lanPeers.empty()) {
    status = std::to_string(fs.lanPeers.size()) + " found";
  } else if (fs.lanScanned && fs.lanErr.empty()) {
    status = "none found";
  }
  if (fs.lanScanning) status += status.empty() ? "scanning\u2026" : " \u00B7 scanning\u2026";
  return status;
}

}  // namespace

gx::Dims zvnHome::lanDevicesCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const std::vector<peerInfo>& peers = fs.lanPeers;
  const std::string status = scanStatus(fs);

  auto header = [&](gx::Context& c) {
    auto words = [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(
          cc, {gx::Rigid(zvnLabel(th, "ON THIS NETWORK", toGx(h.accent), gx::Weight::Bold, 9)),
               gx::Rigid(spacer(2)),
               gx::Rigid(zvnLabel(th, "Direct LAN connection when available.", toGx(h.muted),
                                  gx::Weight::Normal, 10))});
    };
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Flexed(1, words), gx::Rigid(zvnLabel(th, status, toGx(h.muted), gx::Weight::Medium, 10)),
            gx::Rigid(spacerW(8)), gx::Rigid(style.Chip(th, "Refresh", false, &scanLANBtn))});
  };

  // The notice while nothing is listed: a scan that could not run says why, never "none found".
  // Until a first scan has finished (none runs before the rail's Connect or "Refresh" asks) the
  // panel says the card is where the network's devices will show, so the home never opens on an
  // empty box.
  std::string notice = kLookingText;
  if (!fs.lanScanning && fs.lanScanned) notice = fs.lanErr.empty() ? kNoneFoundText : kScanFailedText + fs.lanErr;

  auto row = [&](gx::Context& c, size_t i) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return lanRow(peers[i], i, cc); }), gx::Rigid(spacer(kRowGapDp))});
  };
  auto filler = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return emptyRow(11, 12, 9, cc); }), gx::Rigid(spacer(kRowGapDp))});
  };

  const zvnLabel noticeLabel(th, notice, toGx(h.muted), gx::Weight::Medium, 10);
  auto column = [&](gx::Context& c) {
    keptFlex items;
    items.rigid([&](gx::Context& cc) { return fullWidth(cc, header); });
    items.rigid(spacer(10));
    if (peers.empty()) {
      items.rigid([&](gx::Context& cc) {
        return fullWidth(cc, [&](gx::Context& full) {
          return zvnHomePanel(full, toGx(h.background), gx::kTransparent, 14, 12, noticeLabel);
        });
      });
    } else if (fillPair) {
      items.flexed(1, [&](gx::Context& cc) {
        return zvnList(
            th, lanList, int(peers.size()),
            [&](gx::Context& e, int i) { return fullWidth(e, [&](gx::Context& ee) { return row(ee, size_t(i)); }); },
            cc);
      });
    } else {
      for (size_t i = 0; i < peers.size(); ++i) items.rigid([&row, i](gx::Context& cc) { return row(cc, i); });
      for (int i = 0; i < pad.lan; ++i) items.rigid(filler);
    }
    return items.layout(c, {.axis = gx::Axis::Vertical});
  };
  return fullWidth(ctx, [&](gx::Context& c) { return zvnHomePanel(c, toGx(h.card), toGx(h.line), 14, 18, column); });
}

gx::Dims zvnHome::lanRow(const peerInfo& peer, size_t i, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const std::string address = lanPeerTarget(peer.IP, peer.Port);
  std::string nick = peer.ID.empty() ? std::string() : nickFor_(peer.ID);
  if (nick.empty()) nick = nickFor_(peer.IP);

  std::string title(base::trimSpace(peer.Name));
  if (title.empty()) title = "ZVN device";
  std::string subtitle = address;
  if (!nick.empty() && !base::equalFoldAscii(nick, title)) {
    subtitle = title + " \u00B7 " + address;
    title = nick;
  }
  if (!peer.Version.empty()) subtitle += " \u00B7 v" + peer.Version;

  auto words = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(zvnLabel(th, title, toGx(h.text), gx::Weight::Bold, 12)),
            gx::Rigid(zvnLabel(th, subtitle, toGx(h.muted), gx::Weight::Medium, 9))});
  };
  auto content = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return statusDotViewer(cc, paletteColor(Role::Success), 8); }),
            gx::Rigid(spacerW(10)), gx::Flexed(1, words),
            gx::Rigid(zvnLabel(th, "Connect  \u2192", toGx(h.accent), gx::Weight::Bold, 10))});
  };
  return fullWidth(ctx, [&](gx::Context& c) {
    return pooled(lanPeerBtns, i).layout(c, [&](gx::Context& cc) {
      return fullWidth(cc, [&](gx::Context& full) {
        return zvnHomePanel(full, toGx(h.background), toGx(h.line), 14, 11, content);
      });
    });
  });
}

}  // namespace viewerapp
