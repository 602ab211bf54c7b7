/*
 * Supplies the defaults that build lent reads and batched writes from a transport's single-message
 * calls, plus the flush helper.
 */
#include "vtransport/transport.h"

namespace vtransport {

const base::Error kHostOffline{"host went offline"};

base::Result<std::span<uint8_t>> Transport::ReadMsgInPlace() {
  // Kept in a member because the returned span must outlive this call.
  ZVN_TRY(lent_, ReadMsg());
  return std::span<uint8_t>(lent_);
}

base::Status Transport::WriteMsgsInPlace(std::span<const std::span<uint8_t>> messages) {
  for (const std::span<uint8_t> message : messages) ZVN_TRY_VOID(WriteMsgInPlace(message));
  return base::ok();
}

void flushIfPossible(Transport& transport, base::Duration limit) {
  if (auto* flusher = dynamic_cast<Flusher*>(&transport)) flusher->Flush(limit);
}

}  // namespace vtransport
