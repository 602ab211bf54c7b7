/*
 * Plays the host's side: it registers over a control connection, then a reader thread takes "join"
 * and punch requests from it. Each join gets its own task, which dials a second connection for the
 * session, waits for "ready" and hands the link to the join handler. Punches are answered by the
 * reader itself, over the control connection. Registration finishes before the reader starts, so
 * the two never read that connection at once.
 */
#include "fakerelay/host_agent.h"

#include "base/json.h"
#include "base/net/deadline.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_protocol.h"
#include "relay/replies.h"
#include "relay/token.h"

namespace fakerelay {
namespace {

std::string dump(const base::Json& object) { return object.dump(-1, ' ', false, base::Json::error_handler_t::replace); }

// Reads until a reply of one of the wanted types (or "error") comes.
base::Result<relay::Reply> awaitReply(ws::Conn& conn, std::string_view wanted) {
  // Messages that do not decode and replies of other types are skipped, and only the wanted reply,
  // an "error" or a failed read ends the loop. Callers set a read deadline first; without one, a
  // relay that keeps quiet would hold them here.
  for (;;) {
    ZVN_TRY(ws::Message message, conn.ReadMessage());
    auto reply = relay::decodeReply(message);
    if (!reply) continue;
    if (reply->type == wanted) return std::move(*reply);
    if (reply->type == relay::kReplyError)
      return base::fail("fakerelay: relay refused: " + relay::decodeErrorMessage(*reply).value_or(""));
  }
}

}  // namespace

HostAgent::HostAgent(std::string url, HostInfo info, JoinHandler onJoin, AgentOptions options)
    : url_(std::move(url)),
      info_(std::move(info)),
      onJoin_(std::move(onJoin)),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : base::systemClock()) {}

base::Result<std::unique_ptr<HostAgent>> HostAgent::connect(std::string url, HostInfo info, JoinHandler onJoin,
                                                             AgentOptions options) {
  std::unique_ptr<HostAgent> agent(new HostAgent(std::move(url), std::move(info), std::move(onJoin), std::move(options)));
  // On failure the half-built agent is destroyed, and close() copes with that: control_ is still
  // null and the reader not joinable.
  ZVN_TRY_VOID(agent->registerHost());
  agent->reader_ = std::thread([raw = agent.get()] { raw->readLoop(); });
  return agent;
}

HostAgent::~HostAgent() { close(); }

// Made anew for each request, so a join hours after registration carries a token stamped with the
// current time.
std::string HostAgent::hostToken() const {
  return relay::makeToken(options_.signingKey, info_.id, kHostTokenRole, clock_.wallNow());
}

base::Status HostAgent::registerHost() {
  ws::Dialer dialer = options_.dialer;
  dialer.HandshakeTimeout = options_.limit;
  ZVN_TRY(std::unique_ptr<ws::Conn> conn, dialer.Dial(url_));
  conn->SetReadLimit(kSignallingLimit);
  base::Json request = {{"role", kRoleHost}, {"id", info_.id},   {"token", hostToken()}, {"lan", info_.lan},
                        {"ip6", info_.ip6},  {"port", info_.port}, {"mapped", info_.mapped}, {"nat", info_.nat},
                        {"version", info_.version}};
  // Left out rather than sent as null, so the relay falls back to the address it saw the
  // connection come from.
  if (info_.reflexive) request["reflexive"] = *info_.reflexive;
  ZVN_TRY_VOID(conn->WriteMessage(ws::kText, dump(request)));
  conn->SetReadDeadline(base::net::deadlineAfter(options_.limit));
  auto registered = awaitReply(*conn, kTypeRegistered);
  if (!registered) {
    (void)conn->Close();
    return base::fail(std::move(registered.error()));
  }
  conn->SetReadDeadline(base::net::kNoDeadline);
  // Set only after the relay has accepted the host and before the reader thread exists, so the
  // pointer needs no lock.
  control_ = std::move(conn);
  connected_.store(true);
  return base::ok();
}

void HostAgent::readLoop() {
  base::setThreadName("fakehost-relay");
  for (;;) {
    auto message = control_->ReadMessage();
    if (!message) break;
    auto reply = relay::decodeReply(*message);
    if (reply && reply->type == kTypePunch) {
      // Runs on the reader thread, so a slow onPunch holds up later joins and punches.
      answerPunch(reply->body);
      continue;
    }
    if (!reply || reply->type != kTypeJoin) continue;
    std::string session;
    Joined joined;
    if (!base::readMember(reply->body, "session", session) || !base::readMember(reply->body, "device", joined.device) ||
        !base::readMember(reply->body, "control", joined.control) || session.empty())
      continue;
    // The task captures a pointer, so copying the lambda does not copy the Joined, which join()
    // receives by move.
    auto shared = std::make_shared<Joined>(std::move(joined));
    // A join without a task is one the relay's viewer never gets: it times out on its side.
    (void)joins_.spawn("fakehost-join", [this, session, shared](std::stop_token stop) {
      join(session, std::move(*shared), stop);
    });
  }
  // The agent does not register again. Sessions already joined have their own connections and go
  // on.
  connected_.store(false);
}

void HostAgent::join(const std::string& session, Joined joined, std::stop_token stop) {
  ws::Dialer dialer = options_.dialer;
  dialer.HandshakeTimeout = options_.limit;
  auto conn = dialer.Dial(url_);
  if (!conn) return;
  (*conn)->SetReadLimit(kSignallingLimit);
  const base::Json request = {{"role", kRoleHostJoin}, {"id", info_.id}, {"session", session}, {"token", hostToken()}};
  if (!(*conn)->WriteMessage(ws::kText, dump(request))) return;
  (*conn)->SetReadDeadline(base::net::deadlineAfter(options_.limit));
  {
    // The blocking read does not watch the stop token, so a stop closes the connection to wake it.
    // The callback's destructor waits for a running call, so the raw pointer is out of use before
    // the link is moved below.
    std::stop_callback onStop(stop, [raw = conn->get()] { (void)raw->Close(); });
    if (!awaitReply(**conn, relay::kReplyReady)) return;
  }
  (*conn)->SetReadDeadline(base::net::kNoDeadline);
  (*conn)->SetReadLimit(kSessionLimit);
  joined.link = std::move(*conn);
  // The handler runs on this join task and must return once stop is requested, because close()
  // waits for it.
  if (onJoin_) onJoin_(std::move(joined), stop);
}

void HostAgent::close() {
  // The order matters: closing the connection wakes the reader, and joining it ensures that no
  // further join is spawned while the group is stopped and waited for. Calling this from onPunch
  // or the join handler would make a thread wait for itself.
  if (control_) (void)control_->Close();
  if (reader_.joinable()) reader_.join();
  joins_.requestStop();
  joins_.join();
}

void HostAgent::answerPunch(const base::Json& body) {
  // Without a handler nothing is sent, and the relay's wait for a punch answer runs into its own
  // limit.
  if (!options_.onPunch) return;
  PunchAsk ask;
  std::string kind;
  if (!base::readMember(body, "request", ask.request) || !base::readMember(body, "kind", kind)) return;
  ask.reverse = kind == "rdial";
  (void)base::readMember(body, "variant", ask.variant);
  (void)base::readMember(body, "ep", ask.ep);
  (void)base::readMember(body, "device", ask.device);
  (void)base::readMember(body, "control", ask.control);
  if (const base::Json* eps = base::findKey(body, "eps"); eps != nullptr && eps->is_array()) {
    for (const base::Json& entry : *eps) {
      // Entries that are not strings are skipped without counting: of 1030 strings, the first 1024
      // are kept.
      if (entry.is_string() && ask.eps.size() < kMaxTargets) ask.eps.push_back(entry.get<std::string>());
    }
  }
  auto offer = options_.onPunch(ask);
  // A reverse dial still reaches the handler, but its offer is not sent, as the relay expects no
  // answer to it.
  if (!offer || ask.reverse) return;
  // The request ID is echoed because the relay files punch answers by it.
  const base::Json said = {{"role", kRolePunchAnswer}, {"request", ask.request}, {"ep", offer->ep}, {"eps", offer->eps}};
  (void)control_->WriteMessage(ws::kText, dump(said));
}

}  // namespace fakerelay
