// The process's TLS client context (internal to ws): TLS 1.2 or later, peer verification on,
// the platform's default trusted roots. It is shared by every connection and made again when
// SSL_CERT_FILE or SSL_CERT_DIR changes, so a test's own CA takes effect at once.
#pragma once

#include <openssl/ssl.h>

#include <memory>

#include "base/result.h"

namespace ws {

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A reference of the shared context (the caller owns one reference count).
base::Result<SslCtxPtr> clientContext();

// The reason of OpenSSL's latest queued error, lower case; "unknown error" when none.
std::string opensslReason(unsigned long code);

}  // namespace ws
