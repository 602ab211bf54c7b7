// exchangeState: what the two ends exchange beside the picture, as the session keeps it — the chat,
// the host's last clipboard items (so the sync never sends them back) and the remote-sound switch.
// Every field is guarded by App::mu.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace viewerapp {

// One line of the chat.
struct chatLine {
  std::string from;
  std::string text;
  int64_t ts = 0;       // Unix seconds, as the sender stamped it
  bool fromHost = false;
  bool self = false;    // written by this viewer
  bool operator==(const chatLine&) const = default;
};

struct exchangeState {
  std::deque<chatLine> chat;                  // (mu)
  int chatUnread = 0;                         // (mu)
  std::string chatName;                       // (mu)
  std::string lastRecvClip;                   // (mu)
  std::array<uint8_t, 32> lastRecvImg{};      // (mu)
  bool audioOn = false;                       // (mu)
};

}  // namespace viewerapp
