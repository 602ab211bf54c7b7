/*
 * Seals and opens messages with AES-256-GCM under a counter nonce. NewSealer and NewOpener build a
 * Gcm through newGCM; sealing writes nonce, ciphertext and tag into one buffer, and opening takes
 * that buffer apart again. Seal goes through SealInto, while Open and OpenInPlace go through
 * openTo, so the counter rules live in one place for each direction. The counters move only after
 * a message has succeeded, which makes the order of steps in SealInto and openTo matter.
 */
#include "e2e/seal.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>

#include "e2e/errors.h"

namespace e2e {
namespace {

// EVP takes int lengths; larger inputs go through in pieces.
constexpr size_t kMaxUpdate = size_t{1} << 30;

// Null when the fetch fails, and it stays null for later calls; newGCM tests for that before using
// it.
const EVP_CIPHER* aes256gcm() {
  // Fetched once; the process keeps it.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

base::Status cipherFault() { return base::fail("e2e: AES-GCM failed in OpenSSL"); }

// A null out feeds the input as additional data, which is authenticated but not encrypted. Empty
// input makes no call and succeeds. An input of 2.5 GiB goes through as 1, 1 and 0.5 GiB.
bool update(EVP_CIPHER_CTX* ctx, ByteView in, uint8_t* out) {
  size_t done = 0;
  while (done < in.size()) {
    const size_t piece = std::min(kMaxUpdate, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + done, &written, in.data() + done,
                         static_cast<int>(piece)) != 1)
      return false;
    done += piece;
  }
  return true;
}

// Big-endian from byte 4: counter 258 (0x0102) puts 1 in nonce[10] and 2 in nonce[11], with zeros
// before them.
void writeNonce(uint8_t* nonce, uint64_t counter) {
  std::fill(nonce, nonce + 4, uint8_t{0});
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
}

uint64_t nonceCounter(const uint8_t* nonce) {
  uint64_t counter = 0;
  for (int i = 0; i < 8; ++i) counter = counter << 8 | nonce[4 + i];
  return counter;
}

bool zeroPrefix(const uint8_t* nonce) { return nonce[0] == 0 && nonce[1] == 0 && nonce[2] == 0 && nonce[3] == 0; }

}  // namespace

base::Result<Gcm> newGCM(ByteView key) {
  if (key.size() != 32) return base::fail(kBadKeyLength);
  if (aes256gcm() == nullptr) return base::fail("e2e: AES-256-GCM is not available in OpenSSL");
  std::unique_ptr<EVP_CIPHER_CTX, Gcm::CtxFree> ctx(EVP_CIPHER_CTX_new());
  // The key schedule is made once here; each message only sets its nonce.
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), aes256gcm(), key.data(), nullptr, -1, nullptr) != 1)
    return base::fail("e2e: cannot set up AES-256-GCM");
  return Gcm(std::move(ctx));
}

// The order is fixed by GCM: nonce, additional data, plaintext, final call, and only then can the
// tag be read.
base::Status Gcm::seal(const uint8_t* nonce, std::span<const ByteView> plaintext, ByteView additional, uint8_t* out,
                       uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce, 1, nullptr) != 1 || !update(ctx, additional, nullptr))
    return cipherFault();
  // GCM is a stream mode: pieces of any length continue one another.
  for (const ByteView piece : plaintext) {
    if (!update(ctx, piece, out)) return cipherFault();
    out += piece.size();
  }
  int written = 0;
  uint8_t scratch[16];  // GCM writes nothing at the end; EVP still wants a place
  if (EVP_CipherFinal_ex(ctx, scratch, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return cipherFault();
  return base::ok();
}

// Plaintext reaches out before the tag has been checked, since the check happens in the final
// call. The expected tag must therefore be set before that call, and out must not be used until ok
// comes back.
base::Status Gcm::open(const uint8_t* nonce, ByteView ciphertext, const uint8_t* tag, ByteView additional,
                       uint8_t* out) {
  EVP_CIPHER_CTX* ctx = ctx_.get();
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce, 0, nullptr) != 1 || !update(ctx, additional, nullptr) ||
      !update(ctx, ciphertext, out) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), const_cast<uint8_t*>(tag)) != 1)
    return cipherFault();
  int written = 0;
  uint8_t scratch[16];
  if (EVP_CipherFinal_ex(ctx, scratch, &written) != 1) {
    OPENSSL_cleanse(out, ciphertext.size());
    return base::fail(kAuthenticationFailed);
  }
  return base::ok();
}

// Each Sealer starts counting at 0, so a key must belong to one Sealer only; a second one under
// the same key would repeat its nonces.
base::Result<Sealer> NewSealer(ByteView key) {
  ZVN_TRY(Gcm aead, newGCM(key));
  return Sealer(std::move(aead));
}

base::Result<Opener> NewOpener(ByteView key) {
  ZVN_TRY(Gcm aead, newGCM(key));
  return Opener(std::move(aead));
}

base::Status Sealer::SealInto(std::span<const ByteView> plaintext, ByteView additional, std::span<uint8_t> out) {
  size_t total = 0;
  for (const ByteView piece : plaintext) total += piece.size();
  // Tested before anything is written, so a refused buffer uses up no counter value. Five
  // plaintext bytes need 33: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to 32.
  if (out.size() != SealedSize(total)) return base::fail("e2e: sealing buffer of the wrong size");
  // Counter values are never reused; the last one is kept back so that the check is simple.
  if (ctr_ == UINT64_MAX) return base::fail(kCounterExhausted);
  uint8_t* nonce = out.data();
  writeNonce(nonce, ctr_);
  uint8_t* body = nonce + kNonceSize;
  ZVN_TRY_VOID(aead_.seal(nonce, plaintext, additional, body, body + total));
  ++ctr_;
  return base::ok();
}

base::Result<Bytes> Sealer::Seal(ByteView plaintext, ByteView additional, size_t headroom) {
  Bytes out(headroom + SealedSize(plaintext.size()));
  ZVN_TRY_VOID(SealInto(std::span<const ByteView>(&plaintext, 1), additional, std::span<uint8_t>(out).subspan(headroom)));
  return out;
}

base::Status Opener::openTo(ByteView sealed, ByteView additional, uint8_t* out) {
  // Must come before the subtraction below, which would wrap round to a huge size for a short
  // message.
  if (sealed.size() < kSealOverhead) return base::fail(kShortCiphertext);
  const uint8_t* nonce = sealed.data();
  const ByteView ciphertext = sealed.subspan(kNonceSize, sealed.size() - kSealOverhead);
  // A failed tag wipes out (Gcm::open).
  ZVN_TRY_VOID(aead_.open(nonce, ciphertext, sealed.data() + sealed.size() - kTagSize, additional, out));

  // Checked only after authentication, so forged input can never move the counter.
  const uint64_t counter = nonceCounter(nonce);
  // Gaps are allowed, steps back are not: after 5, a 9 is accepted, and then 7 or another 9 is
  // refused. acceptedAny_ is what lets the very first message carry 0, as lastCounter_ also starts
  // at 0.
  if (!zeroPrefix(nonce) || (acceptedAny_ && counter <= lastCounter_)) {
    OPENSSL_cleanse(out, ciphertext.size());
    return base::fail(kUnexpectedNonce);
  }
  lastCounter_ = counter;
  acceptedAny_ = true;
  return base::ok();
}

base::Result<Bytes> Opener::Open(ByteView sealed, ByteView additional) {
  // openTo makes the same test, but the size of the plaintext buffer is computed before that call.
  if (sealed.size() < kSealOverhead) return base::fail(kShortCiphertext);
  Bytes plaintext(sealed.size() - kSealOverhead);
  ZVN_TRY_VOID(openTo(sealed, additional, plaintext.data()));
  return plaintext;
}

base::Result<std::span<uint8_t>> Opener::OpenInPlace(std::span<uint8_t> sealed, ByteView additional) {
  if (sealed.size() < kSealOverhead) return base::fail(kShortCiphertext);
  // Decrypted over its own ciphertext (EVP allows the exact overlap).
  const std::span<uint8_t> text = sealed.subspan(kNonceSize, sealed.size() - kSealOverhead);
  // The text span leaves out nonce and tag, so decryption does not overwrite them; openTo still
  // reads the counter from the nonce afterwards.
  ZVN_TRY_VOID(openTo(sealed, additional, text.data()));
  return text;
}

}  // namespace e2e
