// The pure pieces of the connection test: the rows about the relay, the version, the probes and
// the NAT kinds, the verdict, and the readers of what a host or the relay sends the test.
#include <algorithm>

#include "base/format.h"
#include "base/json.h"
#include "punch/candidates.h"
#include "relay/replies.h"
#include "viewerapp/session/nettest.h"

namespace viewerapp {

// A colon in the host can only mean an IPv6 literal, which needs brackets to keep its colons apart
// from the port's: "::1" with 9150 gives "[::1]:9150", while "pc" gives "pc:9150". The host must
// come without brackets and without a port.
std::string hostPortText(std::string_view host, int port) {
  const std::string text(host);
  if (text.find(':') != std::string::npos) return "[" + text + "]:" + std::to_string(port);
  return text + ":" + std::to_string(port);
}

// The row's flag and the outcome answer different questions. The flag says whether the relay could
// be asked, the outcome whether the host is there, so an offline host still gives a passed row.
// Code that needs the host must look at the outcome.
std::pair<diagLine, relayOutcome> relayRow(const base::Result<relay::Candidates>& lookup, std::string_view id) {
  if (!lookup) return {{"Relay", false, "unreachable: " + lookup.error().text()}, relayOutcome::Failed};
  const relay::Candidates& c = *lookup;
  if (!c.Online && c.Reason == "not-connected") {
    return {{"Relay", true,
             base::format("reachable, but host %s is not connected to it — check that the host is running and has network",
                          id)},
            relayOutcome::Offline};
  }
  // Any reason other than "not-connected" ends up here, an empty one included.
  if (!c.Online) {
    return {{"Relay", true,
             base::format("reachable, but host %s is not available through it. The relay did not say why (it is an "
                          "older relay build; the host is most likely not running)",
                          id)},
            relayOutcome::Offline};
  }
  return {{"Relay", true,
           base::format("online · host public IP %s · port %d · UPnP-port %d · IPv6 %d · LAN %d", c.Reflexive, c.Port,
                        c.Mapped, c.IP6.size(), c.LAN.size())},
          relayOutcome::Online};
}

// No version from the host means no row at all, so the check is neither passed nor failed in the
// verdict's count.
std::optional<diagLine> versionRow(const relay::Candidates& candidates, std::string_view ours) {
  if (candidates.Version.empty()) return std::nullopt;
  // Compared as plain text: "1.2" and "1.2.0" count as a mismatch.
  const bool same = candidates.Version == ours;
  std::string detail = base::format("viewer v%s ↔ host v%s", ours, candidates.Version);
  detail += same ? " — matched"
                 : " — MISMATCH! Rebuild & upload BOTH host and viewer to the SAME version — a mismatched pair looks "
                   "like a transport bug.";
  return diagLine{"Version match", same, std::move(detail)};
}

// The targets in the order their rows appear. With a mapped port, one IPv6 and two LAN addresses
// the list has 1 + 1 + 1 + 2 = 5 entries. The plain public entry is added without a condition, so
// the list is never empty.
std::vector<probeTarget> probeList(const relay::Candidates& c) {
  std::vector<probeTarget> out;
  // Port 0 stands for "no mapping". The mapped port belongs to the public address only; the other
  // entries use the host's own port.
  if (c.Mapped != 0) out.push_back({"Direct · public IP (UPnP-mapped port)", c.Reflexive, c.Mapped});
  out.push_back({"Direct · public IP", c.Reflexive, c.Port});
  for (const std::string& address : c.IP6) out.push_back({"Direct · IPv6", address, c.Port});
  for (const std::string& address : c.LAN) out.push_back({"Direct · LAN", address, c.Port});
  return out;
}

diagLine probeRow(const probeTarget& target, const healthProbe& probe) {
  const std::string where = hostPortText(target.host, target.port);
  // The status alone decides the row. The decoded health info only adds the version, so a host
  // whose info could not be read still passes.
  if (!probe.status) return {target.label, false, where + " — " + probe.status.error().text()};
  std::string version;
  if (probe.info && !probe.info->Version.empty()) version = " · host v" + probe.info->Version;
  return {target.label, true, base::format("%s — reachable in %dms%s", where, probe.elapsedMs, version)};
}

diagLine natRow(std::string_view mine, std::string_view host) {
  const std::string hostKind = host.empty() ? "unknown" : std::string(host);
  std::string detail = base::format("your NAT: %s · host NAT: %s", mine, hostKind);
  if (mine == "symmetric" && host == "symmetric") {
    detail += " — BOTH symmetric: hole-punch can't open; the relay is required (only IPv6 bypasses this)";
  } else if (mine == "unknown" || host.empty()) {
    detail += " — detection partly unavailable (relay's 2nd reflector not deployed?)";
  } else {
    detail += " — at least one side is punchable → hole-punch should work";
  }
  // The row fails only when both sides are closed: "symmetric" with "blocked" fails, "symmetric"
  // with "cone" passes. An unknown or empty kind does not count as closed, so missing information
  // cannot fail the row.
  auto closed = [](std::string_view kind) { return kind == "symmetric" || kind == "blocked"; };
  return {"NAT type", !(closed(mine) && closed(host)), std::move(detail)};
}

std::string natWord(int kind) {
  switch (kind) {
    case 1: return "cone";
    case 2: return "symmetric";
    case 3: return "blocked";
    // Zero, negative and unlisted values all land here.
    default: return "unknown";
  }
}

// The flags are tested in order of preference: a direct path wins over a punched one, and `p2pRan`
// matters only when neither was found. It separates "the punches were tried and missed" from "they
// were not run".
std::string diagVerdictText(const std::vector<diagLine>& rows, bool directFound, bool p2pFound, bool p2pRan) {
  std::vector<std::string> passed, failed;
  // The conditional picks one of the two vectors by reference, so labels keep the order of the
  // rows within each group.
  for (const diagLine& row : rows) (row.OK ? passed : failed).push_back(row.Label);
  auto joined = [](const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) out += (out.empty() ? "" : ", ") + label;
    return out;
  };
  // Three rows with only "Version match" failed give "2/3 checks passed. OK: Relay, NAT type.
  // FAILED: Version match." An empty group is left out entirely.
  std::string text = base::format("%d/%d checks passed.", passed.size(), rows.size());
  if (!passed.empty()) text += " OK: " + joined(passed) + ".";
  if (!failed.empty()) text += " FAILED: " + joined(failed) + ".";
  text += "\n\n";
  if (directFound) return text + "Direct P2P available — the session bypasses the relay (screen + files go peer-to-peer).";
  if (p2pFound)
    return text +
           "P2P via UDP hole punching works — the session upgrades off the relay automatically after connecting (no "
           "port-forward needed).";
  if (p2pRan)
    return text +
           "No P2P path opened — the session would stay on the RELAY. Needs a public IP / port-forward / UPnP / IPv6 "
           "on the host, or a reachable viewer port for reverse-dial.";
  return text + "Host not reachable by any path — check the ID, that the host is running, and the relay.";
}

namespace {

// False means a value of the wrong type. A missing or null member is accepted and leaves `out` as
// it was.
bool readTexts(const base::Json& object, std::string_view key, std::vector<std::string>& out) {
  const base::Json* member = base::findKey(object, key);
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_array()) return false;
  // Collected apart from `out`, so a list with one bad item does not leave half of its texts
  // behind.
  std::vector<std::string> texts;
  for (const base::Json& item : *member) {
    if (!item.is_string()) return false;
    texts.push_back(item.get<std::string>());
  }
  out = std::move(texts);
  return true;
}

}  // namespace

// All or nothing: one member that fails to read discards the whole answer, since the chain stops
// there and the partly filled info is not returned.
std::optional<healthInfo> decodeHealth(std::string_view body) {
  // The size limit is given to the parser because the body comes from the network.
  auto json = base::parseJson(body, kMaxHealthBytes);
  if (!json || !json->is_object()) return std::nullopt;
  healthInfo info;
  const bool typed = base::readMember(*json, "ok", info.OK) && base::readMember(*json, "id", info.ID) &&
                     base::readMember(*json, "version", info.Version) &&
                     base::readMember(*json, "platform", info.Platform) && base::readMember(*json, "port", info.Port) &&
                     base::readMember(*json, "mapped", info.Mapped) && readTexts(*json, "lan", info.LAN) &&
                     readTexts(*json, "ip6", info.IP6);
  if (!typed) return std::nullopt;
  return info;
}

punchWait readPunchReply(const ws::Message& message) {
  const auto reply = relay::decodeReply(message);
  if (!reply) return {};
  // The relay has said that no answer will come, so the wait ends at once and does not run into
  // its deadline.
  if (reply->type == relay::kReplyHostOffline || reply->type == relay::kReplyError) return {punchWait::Kind::End, {}};
  if (reply->type != relay::kReplyPunchAnswer) return {};
  const auto answer = relay::decodePunchAnswer(*reply);
  if (!answer) return {};
  // Still an Answer when ParseEps finds no usable endpoint: the host has spoken, and waiting
  // longer would bring nothing.
  return {punchWait::Kind::Answer, punch::ParseEps(answer->eps, answer->ep)};
}

}  // namespace viewerapp
