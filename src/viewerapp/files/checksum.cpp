#include "viewerapp/files/checksum.h"

#include <cstdlib>

#include "base/text.h"

namespace viewerapp {

sha256Stream::sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  // Neither fails short of an exhausted heap, which the rest of the program does not survive
  // either; a stream without a digest would give sums that never match.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void sha256Stream::add(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string sha256Stream::hex() const {
  std::unique_ptr<EVP_MD_CTX, CtxFree> copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
    std::abort();
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string shortSum(const std::string& sum) {
  if (sum.empty()) return "(none)";
  constexpr size_t kShown = 12;
  if (sum.size() <= kShown) return sum;
  return sum.substr(0, base::utf8Floor(sum, kShown)) + "…";
}

}  // namespace viewerapp
