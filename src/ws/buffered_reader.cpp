/*
 * Keeps unread bytes in one window, start_ to end_, of a fixed buffer. fill() adds connection
 * bytes behind the window, while read() and readLine() take from its front and readFull() loops
 * over read(). Bytes fetched beyond one line therefore stay for the next call.
 */
#include "ws/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "base/net/errors.h"

namespace ws {

base::Status BufferedReader::fill() {
  if (start_ == end_) {
    start_ = 0;
    end_ = 0;
  } else if (end_ == buffer_.size() && start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  ZVN_TRY(const size_t got, conn_.read(std::span<uint8_t>(buffer_).subspan(end_)));
  end_ += got;
  return base::ok();
}

base::Result<size_t> BufferedReader::read(std::span<uint8_t> out) {
  if (out.empty()) return size_t{0};
  if (start_ == end_) {
    // Nothing is buffered here, so going past the buffer keeps the bytes in order.
    if (out.size() >= buffer_.size()) return conn_.read(out);
    ZVN_TRY_VOID(fill());
  }
  const size_t count = std::min(out.size(), end_ - start_);
  std::memcpy(out.data(), buffer_.data() + start_, count);
  start_ += count;
  return count;
}

base::Status BufferedReader::readFull(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    auto got = read(out.subspan(done));
    if (!got) {
      if (got.error().is(base::kEOF) && done > 0) return base::fail(base::net::kErrUnexpectedEOF);
      return base::fail(got.error());
    }
    done += *got;
  }
  return base::ok();
}

base::Result<std::string> BufferedReader::readLine(size_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t* begin = buffer_.data() + start_;
    const auto* newline = static_cast<const uint8_t*>(std::memchr(begin, '\n', end_ - start_));
    // Without a newline all held bytes are taken, so fill() can reuse the whole buffer.
    const size_t take = newline != nullptr ? static_cast<size_t>(newline - begin) + 1 : end_ - start_;
    // The 2 allows for the line ending: with maxLength 10, ten characters plus "\r\n" make 12 and
    // pass.
    if (line.size() + take > maxLength + 2) return base::fail(base::Error("line too long"));
    line.append(reinterpret_cast<const char*>(begin), take);
    start_ += take;
    if (newline != nullptr) break;
    if (auto filled = fill(); !filled) {
      if (filled.error().is(base::kEOF) && !line.empty()) return base::fail(base::net::kErrUnexpectedEOF);
      return base::fail(filled.error());
    }
  }
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Eleven characters plus a bare "\n" also make 12, so the stripped length is checked again.
  if (line.size() > maxLength) return base::fail(base::Error("line too long"));
  return line;
}

}  // namespace ws
