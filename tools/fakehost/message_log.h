// The fake host's record of what happened, with time stamps, for tests to assert on and for the
// program to print: connections, exchanges, every message each way (decrypted), and ends.
//
// Threads: any task adds and reads; mutex_ guards the entries and is held only to copy them;
// waits are on the host's clock. The onLog callback runs after the lock is released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "wire/msg.h"

namespace fakehost {

enum class Direction { In, Out, Event };

struct LogEntry {
  base::SteadyTime at;   // on the host's clock
  base::WallTime wall;
  uint64_t session = 0;  // 0 for entries of no session ("/healthz", refusals)
  Direction direction = Direction::Event;
  // Events: "connected" (detail: the request target), "healthz", "refused", "upgrade delayed", "handshake",
  // "upgrade" (detail: the fingerprint presented), "handshake failed" (detail: the error),
  // "decrypt failed", "stalled", "dropped", "closed" (detail: why).
  std::string event;
  std::string detail;
  uint8_t channel = 0;
  std::optional<wire::Msg> msg;  // a decoded control message or file metadata
  bool fileMeta = false;         // channel 3 with tag 'j'
  std::vector<uint8_t> payload;  // the plain payload (after the tag byte on channel 3)

  std::string kind() const { return msg ? msg->Kind : std::string(); }
};

// One line for people: "+0.123s #1 in ch2 {"kind":"viewerinfo",...}".
std::string describe(const LogEntry& entry, base::SteadyTime origin);

class MessageLog {
 public:
  explicit MessageLog(base::Clock& clock) : clock_(clock), origin_(clock.now()) {}

  void setOnLog(std::function<void(const LogEntry&)> onLog) { onLog_ = std::move(onLog); }
  void add(LogEntry entry);
  std::vector<LogEntry> entries() const;
  // The first entry that matches, waiting up to `limit` for it.
  std::optional<LogEntry> waitFor(const std::function<bool(const LogEntry&)>& match, base::Duration limit) const;
  size_t count(const std::function<bool(const LogEntry&)>& match) const;
  base::SteadyTime origin() const { return origin_; }
  base::Clock& clock() const { return clock_; }

 private:
  base::Clock& clock_;
  const base::SteadyTime origin_;
  std::function<void(const LogEntry&)> onLog_;  // set before the host starts
  mutable std::mutex mutex_;
  mutable std::condition_variable_any added_;
  std::vector<LogEntry> entries_;  // guarded by mutex_
};

// Matchers for waitFor and count.
std::function<bool(const LogEntry&)> isEvent(std::string event);
std::function<bool(const LogEntry&)> isInbound(std::string kind);
std::function<bool(const LogEntry&)> isOutbound(std::string kind);

}  // namespace fakehost
