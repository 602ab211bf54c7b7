// The single and the batch probe: one "probe" request on a fresh relay WebSocket and up to 8 s
// for the "probe" answer; everything else the relay sends meanwhile is skipped.
#include "base/net/deadline.h"
#include "relay/relay.h"
#include "viewerapp/session/relay_presence.h"

namespace viewerapp {
namespace {

relay::Client& clientOf(const relayDialOptions& options) {
  return options.relay != nullptr ? *options.relay : relay::processClient();
}
base::Clock& clockOf(const relayDialOptions& options) {
  return options.clock != nullptr ? *options.clock : base::systemClock();
}

// Closes a relay connection on every way out of an operation.
struct closeOnExit {
  std::shared_ptr<ws::Conn> conn;
  ~closeOnExit() { (void)conn->Close(); }
};

// Sends the request on a new relay connection and waits for the first "probe" reply. The
// connection is closed before this returns; a stop closes it early.
base::Result<relay::Reply> askProbe(const std::string& request, const relayDialOptions& options,
                                    std::stop_token stop, base::Duration answerLimit) {
  ZVN_TRY(relay::Dialled dialled, clientOf(options).Dial());
  const closeOnExit guard{std::move(dialled.conn)};
  ws::Conn& conn = *guard.conn;
  std::stop_callback onStop(stop, [&conn] { (void)conn.Close(); });
  ZVN_TRY_VOID(conn.WriteMessage(ws::kText, request));
  conn.SetReadDeadline(base::net::deadlineAfter(answerLimit, clockOf(options)));
  for (;;) {
    ZVN_TRY(ws::Message message, conn.ReadMessage());
    auto reply = relay::decodeReply(message);
    if (reply && reply->type == relay::kReplyProbe) return std::move(*reply);
  }
}

}  // namespace

base::Result<bool> relayProbe(const std::string& target, relayDialOptions options, std::stop_token stop,
                              base::Duration answerLimit) {
  relay::Client& relayClient = clientOf(options);
  const std::string request = relay::encode(relay::ProbeRequest{target, relayClient.Token(target, relay::TokenRole::View)});
  ZVN_TRY(relay::Reply reply, askProbe(request, options, stop, answerLimit));
  // An "online" that is not a bool says nothing either way: the ID counts as offline.
  return relay::decodeProbeOnline(reply).value_or(false);
}

probeManyAnswer relayProbeMany(const std::vector<std::string>& targets, relayDialOptions options,
                               std::stop_token stop) {
  probeManyAnswer answer;
  if (targets.empty()) return answer;
  relay::Client& relayClient = clientOf(options);
  const std::string request =
      relay::encode(relay::ProbeManyRequest{targets, relayClient.Tokens(targets, relay::TokenRole::View)});
  auto reply = askProbe(request, options, stop, kProbeAnswerLimit);
  if (!reply) {
    answer.status = base::fail(std::move(reply.error()));
    return answer;
  }
  if (auto whole = relay::decodeProbeMap(*reply)) {
    answer.online = std::move(*whole);
    return answer;
  }
  // An older relay answers a batch with a single bool: ask for each ID on its own.
  for (const std::string& target : targets) {
    auto online = relayProbe(target, options, stop);
    if (!online) {
      answer.status = base::fail(std::move(online.error()));
      return answer;
    }
    answer.online[target] = *online;
  }
  return answer;
}

}  // namespace viewerapp
