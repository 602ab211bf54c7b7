/*
 * Hands out zeroed blocks, taking small ones from calloc and large ones from a private mapping
 * closed by an untouchable page. Whether a mapping is recorded tells release() how to free the
 * block, and moves carry all four fields together so exactly one object owns it.
 */
#include "base/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace base {

namespace {

constexpr size_t kAlignment = 64;  // whole cache lines, as vector code likes them

size_t pageSize() {
  static const size_t size = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<size_t>(value) : size_t{4096};
  }();
  return size;
}

}  // namespace

std::optional<PageBuffer> PageBuffer::zeroed(size_t bytes) {
  if (bytes == 0) return std::nullopt;
  PageBuffer buffer;
  buffer.size_ = bytes;
  if (bytes < kMappedBytes) {
    buffer.data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (buffer.data_ == nullptr) return std::nullopt;
    return buffer;
  }
  const size_t page = pageSize();
  // Rounding up adds less than a page and the guard adds one more, so this bound keeps both sums
  // from overflowing.
  if (bytes > SIZE_MAX - 2 * page) return std::nullopt;
  // With 4096-byte pages, 100000 bytes give 102400 usable and 106496 mapped; the block then starts
  // at offset 2368, a multiple of 64.
  const size_t usable = (bytes + page - 1) / page * page;
  const size_t mapped = usable + page;
  void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return std::nullopt;
  auto* base = static_cast<uint8_t*>(pages);
  if (::mprotect(base + usable, page, PROT_NONE) != 0) {
    ::munmap(pages, mapped);
    return std::nullopt;
  }
  buffer.mapping_ = pages;
  buffer.mappingBytes_ = mapped;
  // The block ends as near the guard page as the alignment allows.
  buffer.data_ = base + ((usable - bytes) & ~(kAlignment - 1));
  return buffer;
}

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingBytes_(std::exchange(other.mappingBytes_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  // Without this check, release() would free the very block being moved.
  if (this == &other) return *this;
  release();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  mapping_ = std::exchange(other.mapping_, nullptr);
  mappingBytes_ = std::exchange(other.mappingBytes_, 0);
  return *this;
}

void PageBuffer::release() {
  // data_ may lie inside the mapping, so unmapping uses the recorded start. An empty buffer
  // reaches free with null, which does nothing.
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mappingBytes_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappingBytes_ = 0;
}

}  // namespace base
