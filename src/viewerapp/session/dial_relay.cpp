// dialRelay: the join of a host's session through the relay. The relay WebSocket that answers
// "ready" becomes the session's transport; until then it is a signalling connection and keeps
// the relay client's small read limit, so a hostile or on-path sender cannot make us allocate
// a session-sized message before the join.
#include "base/format.h"
#include "base/net/deadline.h"
#include "relay/relay.h"
#include "viewerapp/session/dial.h"
#include "vtransport/ws_transport.h"

namespace viewerapp {

const base::Error kRelayUnreachable{"relay unreachable"};
const base::Error kRelayRefused{"relay: refused"};
const base::Error kRelayHostOffline{"relay: host is offline"};
const base::Error kRelayHostBusy{"relay: host is busy"};

base::Result<std::shared_ptr<client>> dialRelay(const std::string& target, const std::string& device, bool control,
                                                relayDialOptions options, clientOptions link) {
  relay::Client& relayClient = options.relay != nullptr ? *options.relay : relay::processClient();
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();

  // The request carries the account key: TLS endpoints go first while one is stored.
  auto dialled = relayClient.Dial(relay::Sends::Account);
  if (!dialled) {
    return base::fail(base::Error::withCause("relay unreachable: " + dialled.error().text(), kRelayUnreachable));
  }
  std::shared_ptr<ws::Conn> conn = std::move(dialled->conn);
  const auto fail = [&conn](base::Error error) -> base::Result<std::shared_ptr<client>> {
    (void)conn->Close();
    return base::fail(std::move(error));
  };

  const relay::ViewerRequest request{
      target, relayClient.Token(target, control ? relay::TokenRole::Control : relay::TokenRole::View), device,
      relayClient.AccountFor(dialled->url)};
  if (auto written = conn->WriteMessage(ws::kText, relay::encode(request)); !written)
    return fail(std::move(written.error()));

  conn->SetReadDeadline(base::net::deadlineAfter(kRelayReadyLimit, clock));
  for (;;) {
    auto message = conn->ReadMessage();
    if (!message) return fail(std::move(message.error()));
    const auto reply = relay::decodeReply(*message);
    if (!reply) continue;
    if (reply->type == relay::kReplyReady) break;
    if (reply->type == relay::kReplyError) {
      const auto said = relay::decodeErrorMessage(*reply);
      if (!said) continue;  // not the shape of an error reply
      return fail(base::Error::withCause("relay: " + *said, kRelayRefused));
    }
    if (reply->type == relay::kReplyHostOffline) {
      return fail(base::Error::withCause(base::format("host %s is offline (not reachable via the relay)", target),
                                         kRelayHostOffline));
    }
    if (reply->type == relay::kReplyBusy) {
      return fail(base::Error::withCause(base::format("host %s is busy (too many viewers)", target), kRelayHostBusy));
    }
  }
  conn->SetReadDeadline(base::net::kNoDeadline);
  conn->SetReadLimit(kLinkReadLimit);
  link.pathKind.clear();
  return client::make(std::make_shared<vtransport::WS>(std::move(conn)), std::move(link));
}

}  // namespace viewerapp
