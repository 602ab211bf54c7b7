// The errors of the key agreement and of message opening. Callers recognise them with is();
// every one of them ends the session link.
#pragma once

#include "base/error.h"

namespace e2e {

// The peer's public message is not an uncompressed point of the curve (or cancels our blinding).
extern const base::Error kInvalidPeerPoint;
// The peer's confirmation MAC differs: a wrong key on either side, or tampering.
extern const base::Error kConfirmationFailed;
// A sealed message shorter than nonce and tag.
extern const base::Error kShortCiphertext;
// The cipher rejected a sealed message (wrong key, wrong additional data or tampering).
extern const base::Error kAuthenticationFailed;
// An authentic message whose nonce does not follow the last one accepted (replay, reordering,
// or a nonce that our sealing never makes).
extern const base::Error kUnexpectedNonce;
// A sealing or opening key that is not 32 bytes long.
extern const base::Error kBadKeyLength;
// A sealer that has used every counter value; sealing more would reuse a nonce.
extern const base::Error kCounterExhausted;

}  // namespace e2e
