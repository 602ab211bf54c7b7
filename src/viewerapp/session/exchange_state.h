// exchangeState: what the two ends exchange beside the picture, as the session keeps it — the chat,
// the host's last clipboard items (so the sync never sends them back) and the remote-sound switch.
// Every field is guarded by App::mu.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "viewerapp/session/chat_log.h"

namespace viewerapp {

struct exchangeState {
  chatLog chat;                               // (mu) replaced whole, never changed in place
  int chatUnread = 0;                         // (mu)
  std::string chatName;                       // (mu)
  std::string lastRecvClip;                   // (mu)
  std::array<uint8_t, 32> lastRecvImg{};      // (mu)
  bool audioOn = false;                       // (mu)
};

}  // namespace viewerapp
