/*
 * Appends host events and messages to one mutex-guarded list and lets other threads copy it, count
 * matches or wait for the first match. Each add wakes the waiters, which resume their scan where
 * they stopped. The matchers at the end build predicates for counting and waiting, and describe
 * turns one entry into a printable line.
 */
#include "fakehost/message_log.h"

#include <chrono>

#include "base/format.h"
#include "wire/codec.h"

namespace fakehost {

std::string describe(const LogEntry& entry, base::SteadyTime origin) {
  const double seconds = std::chrono::duration<double>(entry.at - origin).count();
  std::string line = base::format("+%.3fs #%d ", seconds, entry.session);
  if (entry.direction == Direction::Event) {
    line += entry.event;
    if (!entry.detail.empty()) line += ": " + entry.detail;
    return line;
  }
  line += base::format("%s ch%d ", entry.direction == Direction::In ? "in" : "out", entry.channel);
  if (entry.msg) {
    if (entry.fileMeta) line += "j ";
    return line + wire::encode(*entry.msg);
  }
  return line + base::format("%d bytes", entry.payload.size());
}

void MessageLog::add(LogEntry entry) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    added_.notify_all();
  }
  // The callback gets this call's own copy with the lock released, so it may read the log. When
  // two tasks add at once, the callbacks can run in another order than the entries were stored.
  if (onLog_) onLog_(entry);
}

std::vector<LogEntry> MessageLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<LogEntry> MessageLog::waitFor(const std::function<bool(const LogEntry&)>& match,
                                            base::Duration limit) const {
  std::unique_lock lock(mutex_);
  std::optional<LogEntry> found;
  // Lives across wake-ups so that each entry is tested once: after three misses, a fourth add
  // tests index 3 only. Entries stored before the call count too. match runs with mutex_ held, so
  // it must not call back into this log.
  size_t checked = 0;
  clock_.waitFor(lock, added_, limit, {}, [&] {
    for (; checked < entries_.size(); ++checked) {
      if (match(entries_[checked])) {
        found = entries_[checked];
        return true;
      }
    }
    return false;
  });
  return found;
}

size_t MessageLog::count(const std::function<bool(const LogEntry&)>& match) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const LogEntry& entry : entries_) n += match(entry) ? 1 : 0;
  return n;
}

std::function<bool(const LogEntry&)> isEvent(std::string event) {
  return [event = std::move(event)](const LogEntry& entry) {
    return entry.direction == Direction::Event && entry.event == event;
  };
}

std::function<bool(const LogEntry&)> isInbound(std::string kind) {
  return [kind = std::move(kind)](const LogEntry& entry) {
    // msg is tested before it is dereferenced; an inbound entry that holds only a payload never
    // matches.
    return entry.direction == Direction::In && entry.msg && entry.msg->Kind == kind;
  };
}

std::function<bool(const LogEntry&)> isOutbound(std::string kind) {
  return [kind = std::move(kind)](const LogEntry& entry) {
    return entry.direction == Direction::Out && entry.msg && entry.msg->Kind == kind;
  };
}

}  // namespace fakehost
