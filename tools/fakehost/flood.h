// Flood: a session that sends one kind of message as fast as the link takes them, for viewers
// that must stay responsive (and close at once) however much a host says:
//   chat     "chat" lines from the host
//   note     "note" lines for the session log
//   tiles    JPEG tiles of the test pattern, the size message first, then the tiles over and over
//   consent  "consent" "pending" and "accepted" by turns (each one a change of the session's state)
// A thread of its own sends until the flood is destroyed or a send fails; the writes pace it,
// so a viewer that reads slowly slows the flood rather than the host's memory growing.
//
//   Flood flood(FloodKind::Chat, [&](uint8_t channel, auto payload) { return send(channel, payload); },
//               [&](std::string event, std::string detail) { log(event, detail); });
//   // HostSession::startFlood does this with its sealed, unlogged sends and its event log.
//
// Events: "flood started" (the kind) and "flood stopped" (how many messages, and why). The send
// and note functions run on the flood's thread and must stay valid until it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace fakehost {

enum class FloodKind { None, Chat, Note, Tiles, Consent };

// "chat", "note", "tiles", "consent" or "stop" (None).
base::Result<FloodKind> parseFlood(std::string_view text);
std::string floodName(FloodKind kind);

class Flood {
 public:
  using Send = std::function<base::Status(uint8_t channel, std::span<const uint8_t> payload)>;
  using Note = std::function<void(std::string event, std::string detail)>;

  Flood(FloodKind kind, Send send, Note note);
  ~Flood();
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Messages sent so far.
  uint64_t sent() const { return sent_.load(); }

 private:
  void run(std::stop_token stop);

  const FloodKind kind_;
  const Send send_;
  const Note note_;
  std::atomic<uint64_t> sent_{0};
  std::jthread thread_;  // last: started once everything above is set
};

}  // namespace fakehost
