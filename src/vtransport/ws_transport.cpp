/*
 * Carries session messages over a WebSocket connection. Both read calls run through one loop that
 * hands back binary messages, turns the offline notice into an error and skips other text. Each
 * message write first renews the connection's write deadline, so time spent on earlier writes does
 * not count against it. Pings and pongs do not come out of that loop; the handlers installed by
 * SetHeard report them.
 */
#include "vtransport/ws_transport.h"

#include "base/json.h"
#include "base/net/deadline.h"

namespace vtransport {

bool isHostOfflineNotice(std::string_view text) {
  auto parsed = base::parseJson(text);
  // Malformed JSON and non-objects count as ordinary text, so they are dropped rather than ending
  // the read.
  if (!parsed || !parsed->is_object()) return false;
  const base::Json* type = base::findKey(*parsed, "type");
  return type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "host-offline";
}

base::Status WS::Close() { return ws_->Close(); }

base::Result<Bytes> WS::ReadMsg() {
  ZVN_TRY(const std::span<uint8_t> message, ReadMsgInPlace());
  // Copied because the lent span is valid only until the next read.
  return Bytes(message.begin(), message.end());
}

base::Result<std::span<uint8_t>> WS::ReadMsgInPlace() {
  for (;;) {
    ZVN_TRY(const ws::MessageView message, ws_->ReadMessageInPlace());
    if (message.opcode == ws::kBinary) return message.payload;
    if (isHostOfflineNotice(message.text())) return base::fail(kHostOffline);
    if (heard_) heard_();
  }
}

base::Status WS::SetReadDeadline(base::net::Deadline deadline) {
  ws_->SetReadDeadline(deadline);
  return base::ok();
}

base::Status WS::Probe(base::Duration limit) { return ws_->WriteControl(ws::kPing, {}, limit); }

void WS::SetHeard(std::function<void()> heard) {
  heard_ = heard;
  // A raw pointer, since a captured shared_ptr would make the connection own itself and never be
  // freed.
  ws::Conn* conn = ws_.get();  // the handlers live inside the connection
  ws_->SetPingHandler([conn, heard](std::span<const uint8_t> payload) {
    heard();
    // As the connection's own handler: a pong that cannot be written shows on the next write.
    (void)conn->WriteControl(ws::kPong, payload, ws::kPongWriteLimit);
    return base::ok();
  });
  ws_->SetPongHandler([heard](std::span<const uint8_t>) {
    heard();
    return base::ok();
  });
}

base::Status WS::WriteMsg(std::span<const uint8_t> message) {
  ws_->SetWriteDeadline(base::net::deadlineAfter(kWsWriteLimit, ws_->clock()));
  return ws_->WriteMessage(ws::kBinary, message);
}

base::Status WS::WriteMsgInPlace(std::span<uint8_t> message) {
  ws_->SetWriteDeadline(base::net::deadlineAfter(kWsWriteLimit, ws_->clock()));
  return ws_->WriteMessageInPlace(ws::kBinary, message);
}

base::Status WS::WriteMsgsInPlace(std::span<const std::span<uint8_t>> messages) {
  ws_->SetWriteDeadline(base::net::deadlineAfter(kWsWriteLimit, ws_->clock()));
  return ws_->WriteMessagesInPlace(ws::kBinary, messages);
}

}  // namespace vtransport
