// e2e: the end-to-end keys of a session link. SPAKE2 on P-256 turns the shared key text into
// two direction keys, a fingerprint and an upgrade secret (spake2.h); Sealer and Opener seal
// and open every later message with AES-256-GCM (seal.h). It does not frame or send anything:
// the session link carries the exchange and the sealed messages. No threads of its own.
#pragma once

#include "e2e/errors.h"
#include "e2e/seal.h"
#include "e2e/spake2.h"
