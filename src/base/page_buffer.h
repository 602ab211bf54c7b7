// PageBuffer: a zeroed block of memory for large pictures, whose freeing gives the memory back to
// the system at once.
//
// malloc may keep a freed block for later (and the address sanitizer's allocator holds freed
// blocks in quarantine), so a process that held a 1 GiB picture a moment ago can go on showing
// that much in use. A block of kMappedBytes or more therefore gets pages of its own from the
// kernel: untouched pages cost nothing, and freeing unmaps them. Right after its last byte lies
// a page that may not be touched, so an overrun faults at once in any build. Smaller blocks come
// from calloc.
//
//   auto pixels = base::PageBuffer::zeroed(width * 4 * height);   // nullopt when memory runs out
//   std::memcpy(pixels->data(), source, pixels->size());
//
// Move-only; not shared between threads by itself. Callers cap sizes before they ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace base {

class PageBuffer {
 public:
  // Blocks from this size on get pages of their own.
  static constexpr size_t kMappedBytes = 64 * 1024;

  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // `bytes` bytes, every one 0, aligned to 16 bytes at least (64 when mapped); nullopt for 0 bytes
  // or when memory runs out.
  static std::optional<PageBuffer> zeroed(size_t bytes);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  void release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // the pages when mapped (guard page included), else null
  size_t mappingBytes_ = 0;
};

}  // namespace base
