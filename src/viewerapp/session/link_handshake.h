// The end-to-end key exchange on a session link's channel 0, the viewer's side (party A).
//
//   viewer                                   host
//   ['U' fingerprint]   (upgrade form only, first; no answer)
//   'A' SPAKE2 point  ->
//                     <-  'B' SPAKE2 point
//   'a' confirmation  ->
//                     <-  'b' confirmation
//
// Every frame is one whole transport message: channel byte 0, the kind letter, the payload;
// channel 0 is never sealed. The first form is keyed by the host's key text; the upgrade form,
// on a link that replaces a live one, by the live link's upgrade secret written as 64 lower-case
// hex digits, after telling the host the live link's fingerprint. A wrong key shows only at the
// last step, after 'a' was sent, as e2e::kConfirmationFailed.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace viewerapp {

inline constexpr uint8_t kHandshakeUpgrade = 'U';
inline constexpr uint8_t kHandshakePointA = 'A';
inline constexpr uint8_t kHandshakePointB = 'B';
inline constexpr uint8_t kHandshakeConfirmA = 'a';
inline constexpr uint8_t kHandshakeConfirmB = 'b';

// A frame shorter than two bytes or on another channel than 0.
extern const base::Error kMalformedHandshake;  // "e2e: malformed handshake frame (host may not support encryption)"
// A frame of another kind than the step expects ("e2e: expected B, got 'x'").
extern const base::Error kUnexpectedHandshake;  // "e2e: unexpected handshake frame"
// An upgrade asked for without the live link's secret or fingerprint; nothing was sent.
extern const base::Error kNoUpgradeCredential;  // "e2e: upgrade has no session credential to present"

}  // namespace viewerapp
