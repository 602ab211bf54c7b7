/*
 * Talks to the portal and keeps the stored nicknames in line with it. Each request goes through
 * accountCall, which blocks and hands back a JSON object that the small decoders pick apart,
 * treating a missing or mistyped member as absent. Nicknames flow both ways: applyAccountNicks
 * merges the portal's into the preferences and can send back those the portal lacks, while
 * accountPushNick sends a single change from a background task. bindAccountNickSync must run
 * before a saved nickname can reach accountPushNick through the bound hook.
 */
#include "viewerapp/home/account_client.h"

#include "base/build_settings.h"
#include "base/http.h"
#include "base/task.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "relay/relay.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

std::string defaultPortalEndpoint() { return std::string("https://") + base::build::kPortalHost + kPortalPath; }

std::string portalHost(const std::string& endpoint) {
  std::string_view rest = endpoint;
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The path is cut off before the search for "@", so an "@" inside the path is not taken for the
  // end of a user name. "u@h:81/p" becomes "u@h:81", then "h:81", and finally "h".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 address contains colons itself, so it must be handled before the cut at the
  // port's colon. Without a closing bracket, all that follows the opening one is returned.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

base::Json accountReplyObject(std::string_view body, bool truncated) {
  // A body that was cut is not even parsed, so a partial answer is never acted on.
  if (truncated) return base::Json::object();
  auto parsed = base::parseJson(body, kPortalReplyBytes);
  if (!parsed || !parsed->is_object()) return base::Json::object();
  return std::move(*parsed);
}

base::Result<accountReply> accountCall(const zvnPortal& portal, const TextMap& request, std::stop_token stop) {
  base::Json body = base::Json::object();
  for (const auto& [key, value] : request) body[key] = value;
  const base::http::Client client({.timeout = portal.timeout,
                                   .maxBodyBytes = kPortalReplyBytes,
                                   .schemes = base::http::Schemes::HttpsOnly,
                                   .caFile = portal.caFile});
  // dump() replaces invalid UTF-8 rather than throwing: a typed password is sent as it decodes.
  auto reply = client.sendJSON("POST", portal.endpoint, body.dump(-1, ' ', false, base::Json::error_handler_t::replace),
                               std::move(stop));
  if (!reply) return base::fail(reply.error());
  return accountReply{accountReplyObject(reply->body, reply->bodyTruncated), reply->status};
}

bool replyOK(const base::Json& reply) {
  const auto ok = reply.find("ok");
  // Only the boolean counts: the string "true" or the number 1 is not a success.
  return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

std::string replyKey(const base::Json& reply) {
  const auto key = reply.find("key");
  return key != reply.end() && key->is_string() ? key->get<std::string>() : std::string();
}

zvnAccount accountFrom(const base::Json& reply) {
  zvnAccount account;
  const auto found = reply.find("account");
  if (found == reply.end() || !found->is_object()) return account;
  auto text = [&](const char* name) {
    const auto member = found->find(name);
    return member != found->end() && member->is_string() ? member->get<std::string>() : std::string();
  };
  account.Email = text("email");
  account.Company = text("company");
  return account;
}

TextMap nicksFrom(const base::Json& reply) {
  TextMap nicks;
  const auto found = reply.find("nicks");
  if (found == reply.end() || !found->is_object()) return nicks;
  for (const auto& [id, value] : found->items()) {
    if (!value.is_string() || !isZVNID(id)) continue;
    const std::string_view name = base::trimSpace(value.get_ref<const std::string&>());
    if (name.empty()) continue;
    // Keys are normalised so that mergeNicks can match them as plain text. If two spellings give
    // the same ID, the one met later wins.
    nicks[normalizeZVNID(id)] = std::string(name);
  }
  return nicks;
}

mergedNicks mergeNicks(const TextMap& local, const TextMap& portal) {
  mergedNicks out{local, {}};
  // The portal wins on a shared key. With local {A: x, B: y} and portal {A: z}, merged is {A: z,
  // B: y} and localOnly is {B: y}, provided B is a device ID.
  for (const auto& [key, name] : portal) out.merged[key] = name;
  for (const auto& [key, name] : local) {
    if (!portal.contains(key) && isZVNID(key)) out.localOnly[key] = name;
  }
  return out;
}

void applyAccountNicks(const TextMap& portalNicks, const std::string& key, PushNicks push, const zvnPortal& portal,
                       PrefsStore& store) {
  TextMap localOnly;
  (void)store.savePrefsField([&](Prefs& prefs) {
    mergedNicks merged = mergeNicks(prefs.nicks, portalNicks);
    prefs.nicks = std::move(merged.merged);
    // The entries to send are carried out of the callback so that the slow portal calls can run
    // after the lock is released.
    localOnly = std::move(merged.localOnly);
  });
  store.invalidateNicks();
  if (push != PushNicks::Yes || key.empty()) return;
  // Each call can last up to the portal's timeout, so five names at the default 12 seconds can
  // hold the calling task for a minute.
  for (const auto& [host, nick] : localOnly)
    (void)accountCall(portal, {{"action", "nick"}, {"key", key}, {"host", host}, {"nick", nick}});
}

void accountPushNick(const zvnPortal& portal, const std::string& host, const std::string& nick) {
  const std::string key = relay::Account();
  if (key.empty() || !isZVNID(host)) return;
  // Everything is captured by value because the task can outlive this call and its reference
  // parameters. The key is the one held when the nickname was saved, even if the account changes
  // before the task runs.
  auto started = base::go("account-nick", [portal, host, nick, key] {
    (void)accountCall(portal, {{"action", "nick"}, {"key", key}, {"host", host}, {"nick", nick}});
  });
  if (!started) dbg::Quiet("account: nickname not sent to the portal: %v", started.error());
}

void bindAccountNickSync(zvnPortal portal) {
  bindAccountPushNick([portal = std::move(portal)](const std::string& host, const std::string& nick) {
    accountPushNick(portal, host, nick);
  });
}

}  // namespace viewerapp
