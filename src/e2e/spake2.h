// End-to-end key agreement: SPAKE2 (RFC 9382) on P-256 with the session's shared key text as
// the password. Each side sends one point, derives the same secret only when the passwords
// match, and proves it with a confirmation MAC. From the secret come two AES-256-GCM keys (one
// per direction), a fingerprint both ends can show and an upgrade secret that re-keys a later
// link of the same session. The frames that carry the exchange belong to the session link.
//
//   auto party = e2e::New(e2e::Role::Viewer, keyText, e2e::asBytes(e2e::kKeySalt));
//   send('A', party->Message());
//   auto session = party->Derive(peerMessage);            // "e2e: invalid peer point"
//   send('a', session->Confirmation());
//   ZVN_TRY_VOID(session->Verify(peerConfirmation));      // wrong key shows here
//   auto keys = session->Keys();                          // {send, receive}
//
// Threads: a Party and a Session belong to the one task that runs the handshake.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/random.h"
#include "base/result.h"
#include "e2e/bytes.h"
#include "e2e/curve.h"

namespace e2e {

// Party A of RFC 9382 (blinding point M) is the viewer; party B (N) is the host.
enum class Role : int { Viewer = 0, Host = 1 };

// The key-derivation salt both ends use (24 ASCII bytes).
inline constexpr std::string_view kKeySalt = "Tambrelloquiscan/hq4/z7m";
inline constexpr unsigned kPasswordIterations = 200000;
// The identities A and B inside the transcript.
inline constexpr std::string_view kIdentityA = "QVR-viewer";
inline constexpr std::string_view kIdentityB = "QVR-host";

using PublicMessage = curve::EncodedPoint;
using Mac = std::array<uint8_t, 32>;

struct DirectionKeys {
  Key send;     // seals what this side writes
  Key receive;  // opens what the peer writes
};

// The agreed result. Secrets are wiped when it is destroyed.
class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) = default;
  Session& operator=(Session&&) = default;
  ~Session();

  Role role() const { return role_; }
  // The MAC this side sends.
  const Mac& Confirmation() const { return confirmOut_; }
  // Success when `received` equals the MAC this side expects, compared in constant time;
  // otherwise kConfirmationFailed.
  base::Status Verify(ByteView received) const;
  DirectionKeys Keys() const;
  // Two groups of four lower-case hex digits joined by "-", for example "1a2b-3c4d".
  std::string Fingerprint() const;
  Key UpgradeSecret() const;

 private:
  friend class Party;
  Session() = default;

  Role role_ = Role::Viewer;
  std::array<uint8_t, 16> ke_{};
  Mac confirmOut_{};
  Mac confirmIn_{};
};

// One side of a running exchange.
class Party {
 public:
  Party(const Party&) = delete;
  Party& operator=(const Party&) = delete;
  Party(Party&&) = default;
  Party& operator=(Party&&) = default;
  ~Party() = default;

  Role role() const { return role_; }
  // The 65-byte public message to send.
  const PublicMessage& Message() const { return message_; }
  // Derives the session from the peer's message; kInvalidPeerPoint when it is no usable point.
  base::Result<Session> Derive(ByteView peerMessage) const;

 private:
  friend base::Result<Party> New(Role, std::string_view, ByteView, const base::RandomSource&);
  Party() = default;

  Role role_ = Role::Viewer;
  curve::BigNum w_;
  curve::BigNum x_;
  PublicMessage message_{};
};

// Starts an exchange. The password's bytes are used as given (no trimming or normalisation).
// `random` draws the secret scalar; tests pass a fixed source to reproduce known vectors. The
// only error is a failure of the random source.
base::Result<Party> New(Role role, std::string_view password, ByteView salt,
                        const base::RandomSource& random = base::randomBytes);

// The password scalar w: PBKDF2-HMAC-SHA256 of the password with the salt, 200,000 rounds, read
// big-endian modulo the group order, 0 taken as 1; as 32 big-endian bytes.
std::array<uint8_t, 32> passwordScalar(std::string_view password, ByteView salt);

}  // namespace e2e
