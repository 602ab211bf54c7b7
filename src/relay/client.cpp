/*
 * Keeps the relay endpoint list and account key, and runs requests against the endpoints in turn.
 * Try takes its order from EndpointsFor, which builds on Endpoints, and records the URL that
 * worked so that later requests begin there. Dial is Try with an attempt that opens a WebSocket.
 * Readers copy the shared state under its lock and work on the copy.
 */
#include "relay/client.h"

#include <algorithm>
#include <mutex>

#include "base/text.h"
#include "ws/url.h"

namespace relay {

const base::Error kErrNoEndpoint{"no relay endpoint configured"};

bool isTlsEndpoint(std::string_view url) {
  const size_t colon = url.find(':');
  return colon != std::string_view::npos && base::equalFoldAscii(url.substr(0, colon), "wss");
}

Client::Client(ClientOptions options)
    : builtin_(std::move(options.builtinEndpoints)),
      signingKey_(std::move(options.signingKey)),
      clock_(options.clock != nullptr ? options.clock : &base::systemClock()),
      dialer_([&] {
        ws::Dialer dialer = std::move(options.dialer);
        dialer.HandshakeTimeout = kHandshakeLimit;
        dialer.clock = clock_;
        return dialer;
      }()) {}

// [SECTION] Account key

void Client::SetAccount(std::string key) {
  std::unique_lock lock(accountMutex_);
  account_ = std::move(key);
}

std::string Client::Account() const {
  std::shared_lock lock(accountMutex_);
  return account_;
}

std::optional<std::string> Client::AccountFor(std::string_view url) const {
  std::string key = Account();
  // With no key stored even a "ws" URL gets a value, the empty string; nullopt means a key exists
  // but is withheld.
  if (!key.empty() && !isTlsEndpoint(url)) return std::nullopt;
  return key;
}

// [SECTION] Tokens

std::string Client::Token(std::string_view target, TokenRole role) const {
  return makeToken(signingKey_, target, roleWord(role), clock_->wallNow());
}

std::vector<std::string> Client::Tokens(const std::vector<std::string>& targets, TokenRole role) const {
  std::vector<std::string> tokens;
  tokens.reserve(targets.size());
  for (const std::string& target : targets) tokens.push_back(Token(target, role));
  return tokens;
}

// [SECTION] Endpoints

void Client::SetEndpoints(const std::vector<std::string>& urls) {
  std::vector<std::string> kept;
  for (const std::string& url : urls) {
    const std::string_view trimmed = base::trimSpace(url);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  std::unique_lock lock(endpointMutex_);
  configured_ = std::move(kept);
  preferred_.clear();
}

std::vector<std::string> Client::Endpoints() const {
  std::vector<std::string> list;
  std::string preferred;
  {
    std::shared_lock lock(endpointMutex_);
    list = configured_.empty() ? builtin_ : configured_;
    preferred = preferred_;
  }
  // A preference recorded by a request that began before the list changed names an endpoint
  // the list may no longer hold; it must not bring that endpoint back.
  if (preferred.empty() || std::find(list.begin(), list.end(), preferred) == list.end()) return list;
  // With the list a, b, c and c preferred, the result is c, a, b. Repeats of the preferred URL are
  // dropped.
  std::vector<std::string> ordered{preferred};
  for (std::string& url : list) {
    if (url != preferred) ordered.push_back(std::move(url));
  }
  return ordered;
}

std::vector<std::string> Client::EndpointsFor(Sends sends) const {
  std::vector<std::string> list = Endpoints();
  // This can move a preferred "ws" endpoint behind every "wss" one; the stable partition keeps the
  // preferred one first within its own group.
  if (sends == Sends::Account && !Account().empty())
    std::stable_partition(list.begin(), list.end(), [](const std::string& url) { return isTlsEndpoint(url); });
  return list;
}

// Works on a snapshot of the list and calls the attempt without a lock, so an attempt may take as
// long as it needs and may call back into this client. SetEndpoints may run meanwhile, which is
// why Endpoints checks the preference against the list.
base::Status Client::Try(const Attempt& attempt, Sends sends) {
  const std::vector<std::string> list = EndpointsFor(sends);
  if (list.empty()) return base::fail(kErrNoEndpoint);
  std::optional<base::Error> first;
  for (const std::string& url : list) {
    base::Status status = attempt(url);
    if (status) {
      std::unique_lock lock(endpointMutex_);
      preferred_ = url;
      return base::ok();
    }
    if (!first) first = std::move(status.error());
  }
  // first is set here: the list was not empty and every attempt failed.
  return base::fail(std::move(*first));
}

base::Result<std::unique_ptr<ws::Conn>> Client::open(const std::string& url) const {
  ZVN_TRY(auto conn, dialer_.Dial(url));
  conn->SetReadLimit(kSignallingReadLimit);
  return conn;
}

base::Result<Dialled> Client::Dial(Sends sends) {
  Dialled dialled;
  ZVN_TRY_VOID(Try(
      [&](const std::string& url) -> base::Status {
        ZVN_TRY(dialled.conn, open(url));
        dialled.url = url;
        return base::ok();
      },
      sends));
  return dialled;
}

}  // namespace relay
