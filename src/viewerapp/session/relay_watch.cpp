// relayWatch: a presence subscription held on one relay WebSocket. The relay keeps it alive with
// pings; a quiet connection (no presence message or ping for 90 s) counts as broken.
#include <set>

#include "base/net/deadline.h"
#include "relay/relay.h"
#include "viewerapp/session/relay_presence.h"

namespace viewerapp {

base::Status relayWatch(const std::vector<std::string>& targets, std::stop_token stop,
                        const std::function<void(onlineMap)>& update, relayDialOptions options) {
  if (targets.empty() || stop.stop_requested()) return base::ok();
  relay::Client& relayClient = options.relay != nullptr ? *options.relay : relay::processClient();
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();

  ZVN_TRY(relay::Dialled dialled, relayClient.Dial());
  const std::shared_ptr<ws::Conn> conn = std::move(dialled.conn);
  // The closer: the stop closes the connection, which ends the read below at once. Destroyed
  // (and so released) before this function returns.
  std::stop_callback closer(stop, [conn] { (void)conn->Close(); });
  const auto finish = [&](base::Status status) {
    (void)conn->Close();
    if (!status && stop.stop_requested()) return base::ok();
    return status;
  };

  if (auto written = conn->WriteMessage(ws::kText, relay::encode(relay::WatchRequest{
                                                       targets, relayClient.Tokens(targets, relay::TokenRole::View)}));
      !written)
    return finish(base::fail(std::move(written.error())));

  conn->SetReadDeadline(base::net::deadlineAfter(kWatchFirstLimit, clock));
  ws::Conn* raw = conn.get();
  conn->SetPingHandler([raw, &clock](std::span<const uint8_t> payload) -> base::Status {
    raw->SetReadDeadline(base::net::deadlineAfter(kWatchQuietLimit, clock));
    return raw->WriteControl(ws::kPong, payload, kWatchPongLimit);
  });

  // Only the IDs asked about are kept, so a relay cannot grow the map without bound.
  const std::set<std::string> watched(targets.begin(), targets.end());
  onlineMap online;
  for (;;) {
    auto message = conn->ReadMessage();
    if (!message) return finish(base::fail(std::move(message.error())));
    const auto reply = relay::decodeReply(*message);
    if (!reply) continue;
    if (reply->type == relay::kReplyError) {
      const auto said = relay::decodeErrorMessage(*reply);
      if (!said) continue;
      return finish(base::fail(base::Error("relay: " + *said)));
    }
    if (reply->type != relay::kReplyPresence) continue;
    auto presence = relay::decodePresence(*reply);
    if (!presence) continue;
    if (!presence->id.empty()) {
      if (watched.count(presence->id) != 0) online[presence->id] = presence->online;
    } else {
      std::erase_if(presence->whole, [&](const auto& entry) { return watched.count(entry.first) == 0; });
      online = std::move(presence->whole);
    }
    conn->SetReadDeadline(base::net::deadlineAfter(kWatchQuietLimit, clock));
    update(online);
  }
}

}  // namespace viewerapp
