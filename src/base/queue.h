// A bounded, closable queue between tasks (the capacity-1 wake-up signal, the 64-chunk sound
// queue, the 256-message stream queue).
//
// push() blocks while the queue is full; tryPush() never blocks (a wake-up signal is a
// BoundedQueue<Unit>(1) offered with tryPush). pop() blocks until an item, close() or stop;
// after close() the items already queued can still be taken.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"

namespace base {

struct Unit {};

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity, Clock& clock = systemClock()) : capacity_(capacity), clock_(clock) {}

  // Blocks while full. Returns false when the queue is closed or stop is requested.
  bool push(T item, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Like push(), but gives up after `timeout` on the queue's clock.
  bool pushFor(T item, Duration timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    clock_.waitFor(lock, changed_, timeout, stop, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Never blocks. Returns false when full or closed.
  bool tryPush(T item) {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Blocks until an item is there; nullopt when closed and drained, or on stop.
  std::optional<T> pop(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); });
    return takeLocked();
  }

  // Like pop(), but gives up after `timeout` on the queue's clock.
  std::optional<T> popFor(Duration timeout, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    clock_.waitFor(lock, changed_, timeout, stop, [&] { return closed_ || !items_.empty(); });
    return takeLocked();
  }

  std::optional<T> tryPop() {
    std::lock_guard lock(mutex_);
    return takeLocked();
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  size_t capacity() const { return capacity_; }

 private:
  std::optional<T> takeLocked() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }

  const size_t capacity_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A one-slot wake-up signal: notify() never blocks and coalesces; wait() consumes it.
class Signal {
 public:
  explicit Signal(Clock& clock = systemClock()) : queue_(1, clock) {}
  void notify() { queue_.tryPush(Unit{}); }
  // Returns true when the signal was set (and consumes it); false on timeout or stop.
  bool waitFor(Duration timeout, std::stop_token stop = {}) { return queue_.popFor(timeout, std::move(stop)).has_value(); }
  bool consume() { return queue_.tryPop().has_value(); }

 private:
  BoundedQueue<Unit> queue_;
};

}  // namespace base
