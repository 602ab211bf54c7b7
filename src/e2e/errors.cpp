/*
 * Defines each error value once, so that the code returning it and the callers testing for it
 * refer to the same constant and the same text.
 */
#include "e2e/errors.h"

namespace e2e {

const base::Error kInvalidPeerPoint{"e2e: invalid peer point"};
const base::Error kConfirmationFailed{"e2e: key confirmation failed (wrong key or tampering)"};
const base::Error kShortCiphertext{"e2e: short ciphertext"};
const base::Error kAuthenticationFailed{"e2e: message authentication failed"};
const base::Error kUnexpectedNonce{"e2e: replayed or reordered message"};
const base::Error kBadKeyLength{"e2e: key must be 32 bytes"};
const base::Error kCounterExhausted{"e2e: message counter exhausted"};

}  // namespace e2e
