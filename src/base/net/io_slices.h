// IoSlices: the pieces of one gathered write (a frame header and its payload, say) as the iovec
// array of sendmsg, with the bookkeeping of partial sends: advance(n) drops the n bytes the
// kernel took, whichever pieces they span, so the next call sends exactly what is left.
//
//   base::net::IoSlices slices(pieces);
//   while (!slices.done()) slices.advance(sendmsg(fd, slices.message(), 0));   // errors aside
//
// At most kMaxPieces pieces; empty pieces are skipped. Not shared between threads.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace base::net {

using ConstBytes = std::span<const uint8_t>;

class IoSlices {
 public:
  static constexpr size_t kMaxPieces = 8;

  // The caller keeps the pieces' bytes alive while the slices are used; more than kMaxPieces
  // non-empty pieces is a programming error (the extra ones are not sent; see fits()).
  explicit IoSlices(std::span<const ConstBytes> pieces) {
    for (const ConstBytes& piece : pieces) {
      if (piece.empty()) continue;
      if (count_ == kMaxPieces) {
        overflow_ = true;
        break;
      }
      slices_[count_++] = iovec{const_cast<uint8_t*>(piece.data()), piece.size()};
      left_ += piece.size();
    }
  }

  // False when there were more pieces than kMaxPieces.
  bool fits() const { return !overflow_; }
  bool done() const { return first_ == count_; }
  // Bytes not yet sent.
  size_t left() const { return left_; }

  // The pieces still to send, as sendmsg wants them.
  msghdr message() {
    msghdr header{};
    header.msg_iov = slices_.data() + first_;
    header.msg_iovlen = count_ - first_;
    return header;
  }

  // Drops the first `sent` bytes (at most left()).
  void advance(size_t sent) {
    left_ -= sent;
    while (sent > 0 && first_ < count_) {
      iovec& slice = slices_[first_];
      if (sent < slice.iov_len) {
        slice.iov_base = static_cast<uint8_t*>(slice.iov_base) + sent;
        slice.iov_len -= sent;
        return;
      }
      sent -= slice.iov_len;
      ++first_;
    }
  }

 private:
  std::array<iovec, kMaxPieces> slices_{};
  size_t count_ = 0;
  size_t first_ = 0;
  size_t left_ = 0;
  bool overflow_ = false;
};

}  // namespace base::net
