// relay::Client: the state the viewer keeps about the relay service and the requests that need
// it: the endpoint list with fail-over, the preferred endpoint, the portal account key, token
// signing, and the lookup of a host's candidates. The process has one (see relay.h); tests make
// their own with their own endpoints, key and clock.
//
//   relay::Client& client = relay::processClient();
//   auto found = client.Lookup("1234567890");   // tries each endpoint in turn
//   auto dialled = client.Dial();               // a signalling WebSocket and the URL it went to
//
// Endpoint order: the endpoint that last answered first, then the rest of the list in order. A
// request that carries the account key goes to the TLS endpoints first while a key is stored,
// and a plain "ws" endpoint never receives the key (AccountFor leaves the member out there).
//
// Threads: every method may be called from any task at once. endpointMutex_ (read-write) guards
// configured_ and preferred_; accountMutex_ (read-write) guards account_. Neither is held while
// a connection is opened, written or read, and they are never held together.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "relay/candidates.h"
#include "relay/token.h"
#include "ws/conn.h"
#include "ws/dialer.h"

namespace relay {

// Opening a relay WebSocket (TCP connect, TLS and upgrade).
inline constexpr base::Duration kHandshakeLimit = std::chrono::seconds(10);
// The "candidates" answer to a lookup.
inline constexpr base::Duration kLookupAnswerLimit = std::chrono::seconds(4);
// The largest message a signalling connection accepts. Relay replies are small; the limit keeps
// a hostile or on-path sender from making us allocate more. A joined connection raises it when
// it becomes a session link.
inline constexpr int64_t kSignallingReadLimit = 1 << 20;

// "no relay endpoint configured": Try with an empty endpoint list.
extern const base::Error kErrNoEndpoint;

// Whether a request carries the portal account key.
enum class Sends { NoAccount, Account };

struct ClientOptions {
  // The list that applies while no list is configured, in order.
  std::vector<std::string> builtinEndpoints;
  // The relay signing key (never logged).
  std::string signingKey;
  // Token expiry (its calendar time) and every time limit; systemClock() when null.
  base::Clock* clock = nullptr;
  // Tests only: how endpoints are dialled (TLS settings, a custom connect).
  ws::Dialer dialer;
};

// A signalling WebSocket with its read limit set, and the endpoint it was opened to.
struct Dialled {
  std::unique_ptr<ws::Conn> conn;
  std::string url;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The portal account key; empty when no account is signed in.
  void SetAccount(std::string key);
  std::string Account() const;
  // The "account" member of a request that goes to `url`: the stored key (possibly empty), but
  // nothing while a key is stored and the URL is not a TLS ("wss") endpoint.
  std::optional<std::string> AccountFor(std::string_view url) const;

  // A fresh token for the target (exactly as the request carries it) and role. Never fails.
  std::string Token(std::string_view target, TokenRole role) const;
  // One token per target, in order.
  std::vector<std::string> Tokens(const std::vector<std::string>& targets, TokenRole role) const;

  // Trims every entry, drops empty ones and stores the rest; an empty result restores the
  // built-in list. Forgets the preferred endpoint either way.
  void SetEndpoints(const std::vector<std::string>& urls);
  // The URLs in the order attempts are made: the preferred endpoint first (while the list holds
  // it), then the rest of the list in order.
  std::vector<std::string> Endpoints() const;
  // The order for a request: as Endpoints(), with the TLS endpoints moved ahead (keeping their
  // order) when the request carries a stored account key.
  std::vector<std::string> EndpointsFor(Sends sends) const;

  using Attempt = std::function<base::Status(const std::string& url)>;
  // Calls the attempt with each URL in order, one after another. The first success makes its URL
  // the preferred endpoint and returns success; when every attempt failed the first attempt's
  // error is returned; kErrNoEndpoint when there was none.
  base::Status Try(const Attempt& attempt, Sends sends = Sends::NoAccount);

  // Try with an attempt that opens a WebSocket (kHandshakeLimit) and sets its read limit to
  // kSignallingReadLimit; the first connection that opened.
  base::Result<Dialled> Dial(Sends sends = Sends::NoAccount);

  // The host's candidates from the first endpoint that answers within kLookupAnswerLimit. An
  // offline host ("online": false) is a success; what it means is the caller's matter.
  base::Result<Candidates> Lookup(std::string_view target);

  base::Clock& clock() const { return *clock_; }

 private:
  base::Result<std::unique_ptr<ws::Conn>> open(const std::string& url) const;
  base::Result<Candidates> lookupAt(const std::string& url, const std::string& target) const;

  const std::vector<std::string> builtin_;
  const std::string signingKey_;
  base::Clock* const clock_;
  const ws::Dialer dialer_;

  mutable std::shared_mutex endpointMutex_;
  std::vector<std::string> configured_;  // guarded by endpointMutex_; empty: the built-in list
  std::string preferred_;                // guarded by endpointMutex_; empty: none

  mutable std::shared_mutex accountMutex_;
  std::string account_;  // guarded by accountMutex_
};

// Whether the URL's scheme is "wss" (any case).
bool isTlsEndpoint(std::string_view url);

}  // namespace relay
