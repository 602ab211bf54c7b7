// The replies of the relay protocol as the viewer reads them. A reply is a text message holding a
// JSON object whose "type" names it; member names match in any letter case ("Reflexive" fills
// Reflexive), the type's value exactly. Anything else (a binary message, a text that does not
// decode, an object of the wrong shape or an unexpected type) is skipped by the reader, never an
// error: these decoders say so with nullopt.
//
//   auto reply = relay::decodeReply(message);                     // nullopt: skip it
//   if (reply && reply->type == relay::kReplyCandidates)
//     if (auto found = relay::decodeCandidates(*reply)) ...       // nullopt: wrong shape, skip
//
// Sizes: the message itself is capped by the connection's read limit (kSignallingReadLimit);
// address lists are cut to kMaxListedAddresses entries, so a hostile relay cannot make a dialler
// start thousands of attempts.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "relay/candidates.h"
#include "ws/conn.h"

namespace relay {

inline constexpr std::string_view kReplyCandidates = "candidates";
inline constexpr std::string_view kReplyReady = "ready";
inline constexpr std::string_view kReplyBusy = "busy";
inline constexpr std::string_view kReplyHostOffline = "host-offline";
inline constexpr std::string_view kReplyError = "error";
inline constexpr std::string_view kReplyProbe = "probe";
inline constexpr std::string_view kReplyPresence = "presence";
inline constexpr std::string_view kReplyPunchAnswer = "punch-ans";

// At most this many entries of "lan", "ip6" and "eps" are kept; the rest are dropped.
inline constexpr size_t kMaxListedAddresses = 128;

struct Reply {
  std::string type;
  base::Json body;  // the whole object
};

// A JSON object with a text "type"; nullopt for anything else.
std::optional<Reply> decodeReply(std::string_view text);
// The same for a WebSocket message; binary messages give nullopt.
std::optional<Reply> decodeReply(const ws::Message& message);

// "candidates": the fields of Candidates. A member of the wrong type spoils the whole answer
// (nullopt). A port outside 0..65535 reads as 0 (none).
std::optional<Candidates> decodeCandidates(const Reply& reply);

// "probe" for one ID: "online" as a bool, false when absent; nullopt when it is something else.
std::optional<bool> decodeProbeOnline(const Reply& reply);
// "probe" for several IDs: "online" as an object of ID to bool (null counts as false); nullopt
// when it is not such an object (an older relay answers a batch with a single bool).
std::optional<std::map<std::string, bool>> decodeProbeMap(const Reply& reply);

// "presence": either one ID's change ("id" not empty, "online" a bool) or the whole set
// ("online" an object of ID to bool).
struct Presence {
  std::string id;                     // empty for the whole set
  bool online = false;                // with id
  std::map<std::string, bool> whole;  // without id
};
std::optional<Presence> decodePresence(const Reply& reply);

// "error": its "message" ("" when absent); nullopt when "message" is not a text.
std::optional<std::string> decodeErrorMessage(const Reply& reply);

// "punch-ans": the host's endpoint texts, parsed by the punch code.
struct PunchAnswer {
  std::string ep;
  std::vector<std::string> eps;
};
std::optional<PunchAnswer> decodePunchAnswer(const Reply& reply);

}  // namespace relay
