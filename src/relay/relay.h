// relay: the viewer's side of the relay service. The relay is a WebSocket service that every
// host program stays connected to; the viewer asks it for a host's connection candidates by
// device ID, joins a host's session through it when no direct path works, asks whether IDs are
// online and watches their presence, and swaps UDP endpoints with a host for hole punching.
//
// This component holds the endpoint list with fail-over, device IDs, signed tokens, the account
// key, the lookup, the reflector address (reflector.h) and every request and reply of the
// protocol (requests.h, replies.h). Joining, probing, watching and punching use these from the
// session engine; this component keeps no connection of its own: each request opens one
// WebSocket (Dial) and closes it when its operation ends, except a joined one, which becomes
// the session's transport.
//
// The functions below act on the process's client (processClient()), whose built-in endpoints,
// signing key and reflector port are build settings. Threads: any task may call anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "relay/candidates.h"
#include "relay/client.h"
#include "relay/device_id.h"
#include "relay/reflector.h"
#include "relay/replies.h"
#include "relay/requests.h"
#include "relay/token.h"

namespace relay {

// The plain endpoint "ws://<relay IPv4>:9151/ws", then the TLS endpoint "wss://<relay host>/relay".
std::vector<std::string> builtinEndpoints();

// The process-wide client: the built-in endpoints, the build's signing key, the system clock.
Client& processClient();

void SetAccount(std::string key);
std::string Account();
std::string Token(std::string_view target, TokenRole role);
void SetEndpoints(const std::vector<std::string>& urls);
std::vector<std::string> Endpoints();
base::Result<Dialled> Dial(Sends sends = Sends::NoAccount);
base::Result<Candidates> Lookup(std::string_view target);

}  // namespace relay
