#include "base/byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace base {

void ByteBuffer::resize(size_t size) {
  if (size > capacity_) {
    const size_t grown = std::max(size, capacity_ + capacity_ / 2);
    // new[] of a trivial type without an initialiser leaves the bytes as they are.
    std::unique_ptr<uint8_t[]> block(new uint8_t[grown]);
    if (size_ > 0) std::memcpy(block.get(), data_.get(), size_);
    data_ = std::move(block);
    capacity_ = grown;
  }
  size_ = size;
}

void ByteBuffer::trim(size_t keepBytes) {
  if (capacity_ <= keepBytes) return;
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

}  // namespace base
