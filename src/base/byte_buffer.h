// ByteBuffer: a growable block of bytes that is never zero-filled, for the buffers a link reuses
// message after message (sealing, masking, reading and opening in place).
//
// A std::vector<uint8_t> writes a zero into every byte it adds, and a buffer made afresh for each
// message sends large blocks through malloc and back (glibc trims the top of the heap and
// faults the pages in again the next time). A ByteBuffer keeps its block between messages and
// leaves the bytes that resize() adds as they were: the caller writes them before anything
// reads them. trim() gives a block back once a rare large message is done with it.
//
//   base::ByteBuffer buffer;
//   buffer.resize(1 + sealedSize);          // no zeroing; the block grows only when it must
//   seal(..., buffer.span().subspan(1));
//   buffer.trim(kKeepBytes);                // after a huge message, not after every one
//
// Move-only; not shared between threads by itself: the owner says which lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace base {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::span<uint8_t> span() { return {data_.get(), size_}; }
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }

  // Sets the size. The first min(old size, size) bytes are kept; bytes beyond the old size are
  // not initialised. A larger block is taken only when the capacity is short, at least half
  // again as large as the old one, so that a buffer filled piece by piece copies little.
  void resize(size_t size);
  void clear() { size_ = 0; }
  // Frees the block when its capacity is above `keepBytes` (the size becomes 0).
  void trim(size_t keepBytes);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace base
