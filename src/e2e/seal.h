// Message sealing with AES-256-GCM, one key per direction.
//
// A sealed message is the 12-byte nonce (four zero bytes, then the sender's message counter as
// an 8-byte big-endian number), the ciphertext and the 16-byte tag: 28 bytes more than the
// plaintext. The session link passes its channel byte as the additional data.
//
// The Opener accepts a message only when its nonce has the four zero bytes and a counter above
// the last one it accepted (the first may be 0): a replayed, reordered or foreign nonce is an
// error that ends the link like a failed authentication. Both transports keep order and the
// sender seals under its write lock, so an honest peer never trips it.
//
// The session link seals into a buffer it keeps (SealInto, the plaintext given in pieces so that
// a tag byte and a chunk need not be joined first) and opens where the message lies
// (OpenInPlace); Seal and Open are the same work with buffers of their own.
//
//   buffer.resize(1 + e2e::SealedSize(1 + chunk.size()));          // the link's own buffer
//   const e2e::ByteView pieces[] = {tag, chunk};
//   ZVN_TRY_VOID(sealer.SealInto(pieces, channel, buffer.span().subspan(1)));
//   ZVN_TRY(auto plain, opener.OpenInPlace(message.subspan(1), channel));  // a view into message
//
// Threads: a Sealer is used under its owner's write lock, an Opener by the link's reading task
// only; neither locks anything itself. Each holds one EVP context for its whole life.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "e2e/bytes.h"

namespace e2e {

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kSealOverhead = kNonceSize + kTagSize;

// The sealed size of a plaintext of `plaintextSize` bytes.
inline constexpr size_t SealedSize(size_t plaintextSize) { return plaintextSize + kSealOverhead; }

// One AES-256-GCM key schedule in an EVP context (12-byte nonce, 16-byte tag).
class Gcm {
 public:
  Gcm(Gcm&&) = default;
  Gcm& operator=(Gcm&&) = default;

  // Encrypts the plaintext pieces, one after another, into out (their total length) and writes
  // the tag.
  base::Status seal(const uint8_t* nonce, std::span<const ByteView> plaintext, ByteView additional, uint8_t* out,
                    uint8_t* tag);
  base::Status seal(const uint8_t* nonce, ByteView plaintext, ByteView additional, uint8_t* out, uint8_t* tag) {
    return seal(nonce, std::span<const ByteView>(&plaintext, 1), additional, out, tag);
  }
  // Decrypts ciphertext into out (same length; out may be the ciphertext itself);
  // kAuthenticationFailed when the tag does not match, and then out is wiped.
  base::Status open(const uint8_t* nonce, ByteView ciphertext, const uint8_t* tag, ByteView additional, uint8_t* out);

 private:
  friend base::Result<Gcm> newGCM(ByteView key);
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
  };
  explicit Gcm(std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx) : ctx_(std::move(ctx)) {}

  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
};

// kBadKeyLength for any key that is not 32 bytes long.
base::Result<Gcm> newGCM(ByteView key);

class Sealer {
 public:
  // The sealed message. `headroom` zero bytes come first so that the caller can put its own
  // framing (the channel byte) in front without copying: one buffer per message.
  base::Result<Bytes> Seal(ByteView plaintext, ByteView additional, size_t headroom = 0);
  // Seals the concatenation of the pieces into `out`, which must be exactly
  // SealedSize(total length) bytes (otherwise an error, and nothing is sealed).
  base::Status SealInto(std::span<const ByteView> plaintext, ByteView additional, std::span<uint8_t> out);
  // The counter the next message will carry.
  uint64_t counter() const { return ctr_; }

 private:
  friend base::Result<Sealer> NewSealer(ByteView key);
  explicit Sealer(Gcm aead) : aead_(std::move(aead)) {}

  Gcm aead_;
  uint64_t ctr_ = 0;
};

class Opener {
 public:
  // The plaintext, or kShortCiphertext, kAuthenticationFailed or kUnexpectedNonce. A failure
  // leaves the Opener as it was.
  base::Result<Bytes> Open(ByteView sealed, ByteView additional);
  // The same, decrypting where the bytes lie: the plaintext is the view returned, inside
  // `sealed` (after the nonce). On any failure every byte that held plaintext is wiped, so a
  // forged or replayed message leaves nothing readable behind.
  base::Result<std::span<uint8_t>> OpenInPlace(std::span<uint8_t> sealed, ByteView additional);

 private:
  friend base::Result<Opener> NewOpener(ByteView key);
  explicit Opener(Gcm aead) : aead_(std::move(aead)) {}
  // Opens into out (sealed.size() - kSealOverhead bytes; it may be the ciphertext itself),
  // which is wiped on any failure after decryption.
  base::Status openTo(ByteView sealed, ByteView additional, uint8_t* out);

  Gcm aead_;
  uint64_t lastCounter_ = 0;
  bool acceptedAny_ = false;
};

base::Result<Sealer> NewSealer(ByteView key);
base::Result<Opener> NewOpener(ByteView key);

}  // namespace e2e
