// sha256Stream: the SHA-256 of bytes that come in pieces (an upload as it is read, a download as
// it arrives), as the 64 lower-case hex digits the file channel carries. One per run; not
// shared between threads.
//
//   sha256Stream sum;
//   sum.add(chunk);                 // as often as needed
//   wire::Msg end{.Kind = wire::kind::kFileEnd, .Sum = sum.hex()};
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace viewerapp {

class sha256Stream {
 public:
  sha256Stream();
  void add(std::span<const uint8_t> bytes);
  // The sum of everything added so far; the stream may go on after it.
  std::string hex() const;

 private:
  struct CtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
};

// A sum shortened for a message: its first 12 digits and "…" when longer, "(none)" when empty.
std::string shortSum(const std::string& sum);

}  // namespace viewerapp
