/*
 * Feeds bytes into one OpenSSL digest context and turns the result into hex text. Strings, spans
 * and file ranges all end in the span overload of add, and hex() finishes the digest and readies
 * the context for the next one. FileRangeHash runs such a stream entirely on its own thread and
 * hands over only the final text, which is read after the join.
 */
#include "fakehost/sha256_stream.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/syserror.h"
#include "base/text.h"

namespace fakehost {
namespace {

// OpenSSL fails here only without memory or its default provider; a test peer stops.
[[noreturn]] void opensslFault() {
  std::fprintf(stderr, "fakehost: SHA-256 failed in OpenSSL\n");
  std::abort();
}

constexpr size_t kReadBuffer = 128 * 1024;

}  // namespace

struct Sha256Stream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  // Reuses the same context for each digest. The null test covers a failed EVP_MD_CTX_new, so no
  // later call meets a missing context.
  void restart() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) opensslFault();
  }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) { state_->restart(); }
Sha256Stream::~Sha256Stream() = default;
// A moved-from stream has a null state_, so it may only be assigned to or destroyed.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::add(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) opensslFault();
}

void Sha256Stream::add(std::string_view bytes) {
  add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1) opensslFault();
  // A finalised context takes no more updates until it is initialised again.
  state_->restart();
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

base::Status Sha256Stream::addFile(int fd, int64_t from, int64_t to, std::stop_token stop) {
  std::vector<uint8_t> buffer(kReadBuffer);
  int64_t at = from;
  while (at < to && !stop.stop_requested()) {
    // The last piece is cut to the range: 300000 bytes are asked for as 131072, 131072 and 37856.
    const auto want = static_cast<size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(buffer.size())));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
    // An interrupted read moved nothing, so the same offset is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(base::errnoError("read", errno));
    if (got == 0) break;
    add(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    at += got;
  }
  return base::ok();
}

FileRangeHash::FileRangeHash(int fd, int64_t from, int64_t to)
    : thread_([this, fd, from, to](std::stop_token stop) {
        Sha256Stream hash;
        auto read = hash.addFile(fd, from, to, stop);
        hex_ = read ? hash.hex() : read.error().text();
      }) {}

std::string FileRangeHash::hex() {
  // The join makes the thread's write to hex_ visible here without a lock; a second call skips it
  // and returns the same text.
  if (thread_.joinable()) thread_.join();
  return hex_;
}

}  // namespace fakehost
