/*
 * Turns a relay message into typed values in two steps: decodeReply parses the JSON once and keeps
 * the whole object in a Reply, then a second decoder reads the members it needs from that body.
 * The second decoders do not look at the type themselves, so picking the one that matches is the
 * caller's part. Each fills a local result and gives it out only when its checks have passed, so a
 * caller never gets a half-filled value. They share no state.
 */
#include "relay/replies.h"

#include <cstdint>

namespace relay {
namespace {

// A list of texts: absent or null leaves `out` empty; a null entry reads as "" (as the relay's
// own decoder treats it); anything else is the wrong shape.
bool readTextList(const base::Json& object, std::string_view key, std::vector<std::string>& out) {
  // Absent or null returns before `out` is touched, so the result is empty only because the
  // callers here pass a fresh list.
  const base::Json* member = base::findKey(object, key);
  if (member == nullptr || member->is_null()) return true;
  if (!member->is_array()) return false;
  out.clear();
  for (const base::Json& entry : *member) {
    if (!entry.is_null() && !entry.is_string()) return false;
    if (out.size() >= kMaxListedAddresses) continue;  // checked to the end: the shape still counts
    out.push_back(entry.is_string() ? entry.get<std::string>() : std::string());
  }
  return true;
}

// Reads 64 bits so that the range check comes before the narrowing to int. A number out of range
// does not spoil the reply: 65535 stays, while 65536 and -1 become 0.
bool readPort(const base::Json& object, std::string_view key, int& out) {
  int64_t value = 0;
  if (!base::readMember(object, key, value)) return false;
  out = (value >= 0 && value <= 65535) ? static_cast<int>(value) : 0;
  return true;
}

// An object of ID to bool (null counts as false); nullopt for anything else, null included.
std::optional<std::map<std::string, bool>> readOnlineMap(const base::Json* member) {
  if (member == nullptr || !member->is_object()) return std::nullopt;
  std::map<std::string, bool> map;
  for (auto it = member->begin(); it != member->end(); ++it) {
    if (it->is_null()) {
      map[it.key()] = false;
      continue;
    }
    // One entry of another type rejects the whole map, including the entries already copied.
    if (!it->is_boolean()) return std::nullopt;
    map[it.key()] = it->get<bool>();
  }
  return map;
}

}  // namespace

std::optional<Reply> decodeReply(std::string_view text) {
  auto parsed = base::parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::Json* type = base::findKey(*parsed, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  Reply reply;
  // `type` points into *parsed, so its text has to be copied before the next line moves the object
  // away.
  reply.type = type->get<std::string>();
  reply.body = std::move(*parsed);
  return reply;
}

std::optional<Reply> decodeReply(const ws::Message& message) {
  if (message.opcode != ws::kText) return std::nullopt;
  return decodeReply(message.text());
}

std::optional<Candidates> decodeCandidates(const Reply& reply) {
  const base::Json& body = reply.body;
  Candidates found;
  if (!base::readMember(body, "online", found.Online) || !base::readMember(body, "reflexive", found.Reflexive) ||
      !readTextList(body, "lan", found.LAN) || !readTextList(body, "ip6", found.IP6) ||
      !readPort(body, "port", found.Port) || !readPort(body, "mapped", found.Mapped) ||
      !base::readMember(body, "nat", found.Nat) || !base::readMember(body, "version", found.Version) ||
      !base::readMember(body, "samepublic", found.SamePublic) || !base::readMember(body, "reason", found.Reason))
    return std::nullopt;
  return found;
}

std::optional<bool> decodeProbeOnline(const Reply& reply) {
  bool online = false;
  if (!base::readMember(reply.body, "online", online)) return std::nullopt;
  return online;
}

std::optional<std::map<std::string, bool>> decodeProbeMap(const Reply& reply) {
  // An absent "online" gives nullopt, whereas an empty object gives an empty map.
  return readOnlineMap(base::findKey(reply.body, "online"));
}

std::optional<Presence> decodePresence(const Reply& reply) {
  Presence presence;
  if (!base::readMember(reply.body, "id", presence.id)) return std::nullopt;
  const base::Json* online = base::findKey(reply.body, "online");
  // A non-empty id selects the single form. Here "online" has to be present and a real bool;
  // unlike in decodeProbeOnline, absence does not count as false.
  if (!presence.id.empty()) {
    if (online == nullptr || !online->is_boolean()) return std::nullopt;
    presence.online = online->get<bool>();
    return presence;
  }
  // With an empty id, {"online":{"a":true,"b":null}} gives whole = {a: true, b: false}, and a bare
  // bool is rejected.
  auto whole = readOnlineMap(online);
  if (!whole) return std::nullopt;
  presence.whole = std::move(*whole);
  return presence;
}

std::optional<std::string> decodeErrorMessage(const Reply& reply) {
  std::string message;
  if (!base::readMember(reply.body, "message", message)) return std::nullopt;
  return message;
}

std::optional<PunchAnswer> decodePunchAnswer(const Reply& reply) {
  PunchAnswer answer;
  if (!base::readMember(reply.body, "ep", answer.ep) || !readTextList(reply.body, "eps", answer.eps))
    return std::nullopt;
  return answer;
}

}  // namespace relay
