// The process-wide registry of connected sessions: the active map (target text → sessions in
// the connected state; the update checker installs only while it is empty) and the live map
// (live-target key → connected sessions; windows use it to focus a target that is already open).
//
// Counting: an empty text is ignored; "on" adds one; "off" subtracts one only from a positive
// count and removes the entry at zero.
//
// Threads: any task. mutex_ guards both maps and is a leaf lock: a session takes it while
// holding its own `mu` (mu, then this), and nothing here takes another lock or calls out.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace viewerapp {

class LiveRegistry {
 public:
  // The one registry of this process.
  static LiveRegistry& process();

  void markActive(std::string_view target, bool on);
  void markLive(std::string_view key, bool on);
  // True when the key's count is above 0 (never for an empty key).
  bool targetIsLive(std::string_view key) const;
  int liveCount(std::string_view key) const;
  // A session is active somewhere: the update checker waits while this holds.
  bool anyActive() const;

 private:
  static void mark(std::map<std::string, int, std::less<>>& counts, std::string_view text, bool on);

  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> active_;  // guarded by mutex_
  std::map<std::string, int, std::less<>> live_;    // guarded by mutex_
};

}  // namespace viewerapp
