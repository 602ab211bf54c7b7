#include "vtransport/transport.h"

namespace vtransport {

const base::Error kHostOffline{"host went offline"};

void flushIfPossible(Transport& transport, base::Duration limit) {
  if (auto* flusher = dynamic_cast<Flusher*>(&transport)) flusher->Flush(limit);
}

}  // namespace vtransport
