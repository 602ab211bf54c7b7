#include "e2e/kdf.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace e2e {
namespace {

// These primitives fail only when OpenSSL cannot allocate or its default provider is missing;
// carrying on without keys would be worse than stopping.
[[noreturn]] void opensslFault(const char* what) {
  std::fprintf(stderr, "e2e: %s failed in OpenSSL\n", what);
  std::abort();
}

struct KdfDeleter {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

// Runs a named KDF with the given parameters into out.
void runKdf(const char* name, OSSL_PARAM* params, std::span<uint8_t> out) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
  if (!kdf) opensslFault(name);
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) opensslFault(name);
}

// OSSL_PARAM wants non-const pointers even for inputs it only reads.
void* mutableBytes(ByteView bytes) {
  static uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<uint8_t*>(bytes.data());
}

}  // namespace

std::array<uint8_t, 32> sha256(ByteView data) {
  std::array<uint8_t, 32> out{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size())
    opensslFault("SHA-256");
  return out;
}

std::array<uint8_t, 32> hmacSha256(ByteView key, ByteView data) {
  std::array<uint8_t, 32> out{};
  size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, mutableBytes(key), key.size(), data.data(), data.size(),
                out.data(), out.size(), &length) == nullptr ||
      length != out.size())
    opensslFault("HMAC-SHA256");
  return out;
}

void hkdfSha256(ByteView key, std::string_view info, std::span<uint8_t> out) {
  char digest[] = "SHA256";
  // No salt parameter: HKDF then uses a salt of zeros, which RFC 5869 makes equal to an empty one.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableBytes(key), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableBytes(asBytes(info)), info.size()),
      OSSL_PARAM_construct_end(),
  };
  runKdf("HKDF", params, out);
}

void pbkdf2Sha256(ByteView password, ByteView salt, unsigned iterations, std::span<uint8_t> out) {
  char digest[] = "SHA256";
  // pkcs5 = 1 turns off the provider's minimum salt and output lengths: the salt is the caller's.
  int pkcs5 = 1;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, mutableBytes(password), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableBytes(salt), salt.size()),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_end(),
  };
  runKdf("PBKDF2", params, out);
}

bool constantTimeEqual(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace e2e
