/*
 * Plays a connection from a string: reads advance position_ through input_, while writes and write
 * deadlines collect in vectors that tests fetch as copies. After close() reads, writes and a
 * second close fail with kErrClosed, yet everything recorded stays available.
 */
#include "wstest/memory_conn.h"

#include <algorithm>
#include <cstring>

namespace wstest {

base::Result<size_t> MemoryConn::read(std::span<uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  if (closed_) return base::fail(base::net::kErrClosed);
  // Comes before the end test, so an empty buffer yields 0 rather than EOF.
  if (buffer.empty()) return size_t{0};
  // Does not wait for more input. EOF is not final either: position_ stays put, and bytes from a
  // later feed() are served by the next read.
  if (position_ >= input_.size()) return base::fail(base::kEOF);
  // With 10 bytes of input, position_ 8 and a buffer of 4, this gives a short read of 2.
  const size_t count = std::min(buffer.size(), input_.size() - position_);
  std::memcpy(buffer.data(), input_.data() + position_, count);
  position_ += count;
  return count;
}

base::Status MemoryConn::writeAll(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return base::fail(base::net::kErrClosed);
  if (keep_ == KeepWrites::Yes) writes_.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return base::ok();
}

base::Status MemoryConn::writeGathered(std::span<const base::net::ConstBytes> pieces) {
  std::lock_guard lock(mutex_);
  if (closed_) return base::fail(base::net::kErrClosed);
  if (keep_ == KeepWrites::No) return base::ok();
  std::string joined;
  for (const base::net::ConstBytes& piece : pieces) joined.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  writes_.push_back(std::move(joined));
  return base::ok();
}

base::Status MemoryConn::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return base::fail(base::net::kErrClosed);
  closed_ = true;
  return base::ok();
}

// Reads return at once, so a deadline has nothing to cut short.
void MemoryConn::setReadDeadline(base::net::Deadline) {}

void MemoryConn::setWriteDeadline(base::net::Deadline deadline) {
  std::lock_guard lock(mutex_);
  if (keep_ == KeepWrites::Yes) writeDeadlines_.push_back(deadline);
}

void MemoryConn::feed(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  input_.append(bytes);
}

std::vector<std::string> MemoryConn::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string MemoryConn::written() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const std::string& write : writes_) all += write;
  return all;
}

std::vector<base::net::Deadline> MemoryConn::writeDeadlines() const {
  std::lock_guard lock(mutex_);
  return writeDeadlines_;
}

bool MemoryConn::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace wstest
