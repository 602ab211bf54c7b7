// The portal account client: the one HTTPS endpoint of the maker's portal that takes JSON actions
// ("login", "logout", "whoami", "nick"), the decoding of its replies, and the nickname sync that
// keeps the viewer's device-ID nicknames in step with the portal's.
//
//   zvnPortal portal{.endpoint = services.portalEndpoint, .caFile = services.portalCAFile};
//   auto reply = accountCall(portal, {{"action", "whoami"}, {"key", key}}, stop);
//   if (reply && reply->status == 200 && replyOK(reply->object)) ... accountFrom(reply->object) ...
//
// Safety: TLS always verifies the peer and its host name, only https is spoken, redirects are not
// followed, the whole call is limited in time and only the first kPortalReplyBytes of a reply are
// read. The account key and the password travel only in request bodies: no text made here (an
// error, a log line) holds either.
//
// Threads: accountCall blocks (up to the portal's time limit) and is called only from background
// tasks; the decoders are pure; applyAccountNicks takes the preferences lock (prefs_store.h) for
// its read-modify-write and never holds it across a call to the portal.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <stop_token>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/session/prefs.h"

namespace viewerapp {

class PrefsStore;

inline constexpr const char* kPortalPath = "/portal/api";
// The whole call, connect to last byte.
inline constexpr auto kPortalCallTimeout = std::chrono::seconds(12);
// Only this much of a reply is read; a reply cut there counts as an empty object.
inline constexpr size_t kPortalReplyBytes = 65536;

// Where the portal is and whom to trust for it.
struct zvnPortal {
  std::string endpoint;  // "https://<portal host>/portal/api"
  std::string caFile;    // PEM authorities to trust instead of the system's; empty: the system's
  base::Duration timeout = kPortalCallTimeout;
};

// "https://" + the build's portal host + "/portal/api".
std::string defaultPortalEndpoint();
// The host name of the endpoint ("portal.zvn.example"); the endpoint itself when it has none.
std::string portalHost(const std::string& endpoint);

struct accountReply {
  base::Json object = base::Json::object();  // always an object: {} when the body was none
  int status = 0;
};

// Sends the request as one JSON object of strings with POST. The error is a transport error (no
// answer at all); any answer, whatever its status, is a reply.
base::Result<accountReply> accountCall(const zvnPortal& portal, const TextMap& request, std::stop_token stop = {});

// The reply object of a body: {} when the body was cut at the cap, is not JSON, or is no object.
base::Json accountReplyObject(std::string_view body, bool truncated);
// Whether "ok" is the JSON value true.
bool replyOK(const base::Json& reply);
// The reply's "key" when it is a string, else "".
std::string replyKey(const base::Json& reply);
// Email and Company from the reply's "account" object (each only when a string); Key empty.
zvnAccount accountFrom(const base::Json& reply);
// The reply's "nicks": ten-digit IDs (without their blanks) to their trimmed, non-blank names.
TextMap nicksFrom(const base::Json& reply);

struct mergedNicks {
  TextMap merged;     // local, then every portal entry over it
  TextMap localOnly;  // local device-ID entries the portal lacks (never an address)
};
mergedNicks mergeNicks(const TextMap& local, const TextMap& portal);

enum class PushNicks { No, Yes };
// Merges the portal's nicknames into the stored ones under the preferences lock and drops the
// nickname cache; with PushNicks::Yes and a key, then sends each local-only one to the portal,
// one after another, ignoring the outcome.
void applyAccountNicks(const TextMap& portalNicks, const std::string& key, PushNicks push, const zvnPortal& portal,
                       PrefsStore& store);

// Sends one saved nickname ("" when removed) to the portal on a background task of its own, with
// the relay client's account key; returns at once. Nothing while signed out or for an address.
void accountPushNick(const zvnPortal& portal, const std::string& host, const std::string& nick);
// Binds setNick's portal push (nicknames.h) to accountPushNick on this portal.
void bindAccountNickSync(zvnPortal portal);

}  // namespace viewerapp
