#include "ws/tls_context.h"

#include <openssl/err.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "base/text.h"

namespace ws {

namespace {

std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct Cached {
  std::mutex mutex;
  std::string certFile;  // the variables the context was made under; guarded by mutex
  std::string certDir;
  SslCtxPtr context;
};

Cached& cached() {
  static Cached* instance = new Cached;  // never destroyed: connections may outlive main
  return *instance;
}

base::Result<SslCtxPtr> makeContext() {
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) return base::fail(base::Error("tls: " + opensslReason(ERR_get_error())));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
    return base::fail(base::Error("tls: loading the trusted roots: " + opensslReason(ERR_get_error())));
  }
  // A peer that drops the TCP connection without close_notify ends the stream like EOF; the
  // WebSocket framing above notices a cut message on its own.
  // Renegotiation would let a write wait for a read (and the reading task for the writer):
  // refused, as modern clients do.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

}  // namespace

base::Result<SslCtxPtr> clientContext() {
  Cached& cache = cached();
  const std::string certFile = envOrEmpty("SSL_CERT_FILE");
  const std::string certDir = envOrEmpty("SSL_CERT_DIR");
  std::lock_guard lock(cache.mutex);
  if (!cache.context || cache.certFile != certFile || cache.certDir != certDir) {
    ZVN_TRY(auto fresh, makeContext());
    cache.context = std::move(fresh);
    cache.certFile = certFile;
    cache.certDir = certDir;
  }
  SSL_CTX_up_ref(cache.context.get());
  return SslCtxPtr(cache.context.get());
}

std::string opensslReason(unsigned long code) {
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  if (reason == nullptr) return "error " + std::to_string(ERR_GET_REASON(code));
  return base::toLowerAscii(reason);
}

}  // namespace ws
