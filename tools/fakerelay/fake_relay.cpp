/*
 * Reads the first JSON object on each accepted connection, records it and runs the method for its
 * role on the same listener task. That method owns the conversation until it returns. Endpoints
 * have their own behaviour and request list, while hosts, sessions and the combined records belong
 * to the relay under mutex_, so a host that came in through one endpoint is found from another.
 * The observers return copies or counts taken under that lock.
 */
#include "fakerelay/fake_relay.h"

#include "base/net/deadline.h"
#include "fakerelay/host_protocol.h"
#include "fakerelay/token_check.h"
#include "relay/replies.h"
#include "relay/requests.h"

namespace fakerelay {
namespace {

template <class T>
void appendCapped(std::vector<T>& records, T item) {
  // Dropping the oldest first keeps the bound exact: with 4096 records held, the erase leaves 4095
  // and the push makes 4096 again. The caller holds the lock that guards the list.
  if (records.size() >= kMaxRecords) records.erase(records.begin());
  records.push_back(std::move(item));
}

std::string text(const base::Json& object, std::string_view key) {
  std::string value;
  (void)base::readMember(object, key, value);
  return value;
}

}  // namespace

FakeRelay::FakeRelay(Options options)
    : options_(std::move(options)), clock_(options_.clock != nullptr ? *options_.clock : base::systemClock()) {}

FakeRelay::~FakeRelay() {
  // The local list is destroyed when this body ends, while mutex_, hosts_ and the other members
  // that serving tasks use still exist. Swapping it out also lets the stops run without
  // endpointsMutex_.
  std::list<std::unique_ptr<Endpoint>> endpoints;
  {
    std::lock_guard lock(endpointsMutex_);
    endpoints.swap(endpoints_);
  }
  // Stop every listener before any endpoint is freed: a session may span two endpoints.
  for (auto& endpoint : endpoints) endpoint->listener_->stop();
}

base::Result<Endpoint*> FakeRelay::listen(EndpointOptions options) {
  auto endpoint = std::make_unique<Endpoint>();
  // Moving the unique_ptr into endpoints_ later does not move the Endpoint, so the pointer held by
  // both lambdas stays valid until the destructor.
  Endpoint* raw = endpoint.get();
  wstest::ListenerOptions listenerOptions;
  listenerOptions.address = options.address;
  listenerOptions.tls = options.tls;
  listenerOptions.screen = [raw](const wstest::Upgraded&) -> std::optional<wstest::Refusal> {
    if (raw->behaviour() != Behaviour::RefuseUpgrade) return std::nullopt;
    return wstest::Refusal{503, "Service Unavailable", "relay unavailable"};
  };
  // A connection can be served before url_ is set and before the endpoint is in the list, so
  // serve() must depend on neither. If the start fails, nothing has been added.
  ZVN_TRY(endpoint->listener_,
          wstest::Listener::start(
              [this, raw](std::shared_ptr<ws::Conn> conn, const wstest::Upgraded& upgrade, std::stop_token stop) {
                serve(*raw, std::move(conn), upgrade, stop);
              },
              std::move(listenerOptions)));
  endpoint->url_ = endpoint->listener_->url(options.path);
  std::lock_guard lock(endpointsMutex_);
  endpoints_.push_back(std::move(endpoint));
  return raw;
}

std::vector<std::string> Endpoint::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// [SECTION] Serving one connection

void FakeRelay::serve(Endpoint& endpoint, std::shared_ptr<ws::Conn> conn, const wstest::Upgraded& upgrade,
                      std::stop_token stop) {
  conn->SetReadLimit(kSignallingLimit);
  // Set once for the whole loop, so skipped messages do not extend it: after 9 seconds of non-JSON
  // text, 1 second is left.
  conn->SetReadDeadline(base::net::deadlineAfter(kRequestLimit));
  std::optional<relay::Reply> request;
  std::string raw;
  while (!request) {
    auto message = conn->ReadMessage();
    if (!message) return;
    if (message->opcode != ws::kText) continue;
    raw = std::string(message->text());
    auto parsed = base::parseJson(raw);
    if (!parsed || !parsed->is_object()) continue;
    // Braces evaluate left to right, so the role is read before the object is moved away.
    // Parentheses would not guarantee that order.
    request = relay::Reply{text(*parsed, "role"), std::move(*parsed)};
  }
  conn->SetReadDeadline(base::net::kNoDeadline);
  record(endpoint, raw);

  if (endpoint.behaviour() == Behaviour::Silent) {
    // Reading on keeps the connection open until the peer ends it. Setting the endpoint back to
    // Normal does not release a connection already here.
    while (conn->ReadMessage()) {
    }
    return;
  }
  const std::string& role = request->type;
  const base::Json& body = request->body;
  if (role == relay::kRoleLookup) return serveLookup(*conn, body, upgrade.remote);
  if (role == relay::kRoleViewer) return serveViewer(conn, body, stop);
  if (role == relay::kRoleProbe) return serveProbe(*conn, body);
  if (role == relay::kRoleWatch) return serveWatch(conn, body, stop);
  if (role == relay::kRolePunch || role == relay::kRoleReverseDial) return servePunch(*conn, body, role);
  if (role == kRoleHost) return serveHost(conn, body, upgrade.remote);
  if (role == kRoleHostJoin) return serveHostJoin(conn, body);
  answer(*conn, {{"type", relay::kReplyError}, {"message", "unknown role"}});
}

void FakeRelay::record(Endpoint& endpoint, std::string raw) {
  {
    // The two locks are taken in turn, never nested, so no lock order arises. Requests from
    // parallel connections may therefore be ordered differently in the two lists.
    std::lock_guard lock(endpoint.mutex_);
    appendCapped(endpoint.requests_, raw);
  }
  std::lock_guard lock(mutex_);
  appendCapped(requests_, std::move(raw));
}

// Write results are dropped, so a caller does not learn here that the peer has gone. The replace
// handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
void FakeRelay::answer(ws::Conn& conn, const base::Json& reply) {
  if (noise_.load()) {
    (void)conn.WriteMessage(ws::kText, R"({"type":"notice","message":"maintenance at noon"})");
    (void)conn.WriteMessage(ws::kBinary, std::string_view("\x01\x02\x03", 3));
    (void)conn.WriteMessage(ws::kText, "{not json");
  }
  (void)conn.WriteMessage(ws::kText, reply.dump(-1, ' ', false, base::Json::error_handler_t::replace));
}

std::optional<std::string> FakeRelay::tokenRole(std::string_view target, std::string_view token) const {
  return checkToken(options_.signingKey, target, token, clock_.wallNow());
}

// [SECTION] Observations

std::vector<std::string> FakeRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Bridged> FakeRelay::bridged() const {
  std::lock_guard lock(mutex_);
  return bridged_;
}

std::vector<std::string> FakeRelay::pongs() const {
  std::lock_guard lock(mutex_);
  return pongs_;
}

bool FakeRelay::hostOnline(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return hosts_.count(std::string(id)) != 0;
}

size_t FakeRelay::sessions(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(std::string(id));
  // An ID no host holds gives 0, as does a host without viewers; hostOnline() tells them apart.
  return it == hosts_.end() ? 0 : it->second.sessions.size();
}

bool FakeRelay::waitForHost(std::string_view id, bool online, base::Duration limit) const {
  std::unique_lock lock(mutex_);
  // Uses the system clock, not clock_, so a test clock that stands still cannot stretch the limit.
  // Code that adds or removes a host must signal changed_, or the wait may miss it.
  return base::systemClock().waitFor(lock, changed_, limit, {},
                                     [&] { return (hosts_.count(std::string(id)) != 0) == online; });
}

}  // namespace fakerelay
