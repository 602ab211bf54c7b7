/*
 * Runs TLS over a TCP connection by driving OpenSSL in non-blocking steps. Each operation makes
 * one OpenSSL call under sslMutex_, copies out the error details, releases the lock, and then
 * either returns or waits in the socket core and tries again. The BIO callbacks connect OpenSSL to
 * the descriptor and leave errno in BioState, from which the callers tell an end of stream from a
 * socket error. client and server hand out a connection only after its handshake has succeeded, so
 * reads and writes start on an established session.
 */
#include "ws/tls_conn.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/net/address.h"
#include "base/net/errors.h"
#include "base/syserror.h"
#include "ws/tls_context.h"

namespace ws {

namespace {

using Direction = base::net::SocketCore::Direction;

// [SECTION] The BIO: non-blocking recv and send on the descriptor, retry flags on EAGAIN.

int bioWrite(BIO* bio, const char* data, size_t length, size_t* written) {
  // Returning 0 with the retry flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE; without it
  // the failure is reported as a hard one. The flags are cleared first so that an earlier retry
  // does not colour this result.
  auto* state = static_cast<TlsConn::BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t sent = ::send(state->fd, data, length, MSG_NOSIGNAL);
  if (sent >= 0) {
    *written = static_cast<size_t>(sent);
    return 1;
  }
  // errno is kept here because calls made inside OpenSSL before the caller looks may change it.
  state->lastErrno = errno;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
  return 0;
}

int bioRead(BIO* bio, char* data, size_t length, size_t* got) {
  auto* state = static_cast<TlsConn::BioState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t count = ::recv(state->fd, data, length, 0);
  if (count > 0) {
    *got = static_cast<size_t>(count);
    return 1;
  }
  if (count == 0) {
    // Zero marks an orderly end of stream. It must overwrite the EAGAIN an earlier attempt may
    // have left, or the end would be reported as a socket error.
    state->lastErrno = 0;
    return 0;  // the end of the stream
  }
  state->lastErrno = errno;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
  return 0;
}

// OpenSSL flushes the BIO while sending handshake messages and takes 0 as failure. Nothing is
// buffered here, so a flush has nothing to do; other commands answer 0, unsupported.
long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// OpenSSL refuses to read or write a BIO whose init flag is not set.
int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Built once, on first use, since each BIO_get_new_index call takes another type number. The
// static initialiser runs once even with several threads, and the method is kept for the life of
// the process.
const BIO_METHOD* socketMethod() {
  static const BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zvn socket");
    BIO_meth_set_write_ex(made, bioWrite);
    BIO_meth_set_read_ex(made, bioRead);
    BIO_meth_set_ctrl(made, bioControl);
    BIO_meth_set_create(made, bioCreate);
    return made;
  }();
  return method;
}

base::Error opError(const base::net::TcpConn& tcp, const char* op, const base::Error& cause) {
  return base::errorf("%s tcp %s->%s: %w", op, tcp.localAddress().toString(), tcp.remoteAddress().toString(), cause);
}

}  // namespace

// [SECTION] Set-up and handshake

TlsConn::TlsConn(std::unique_ptr<base::net::TcpConn> tcp, SSL* ssl) : tcp_(std::move(tcp)), ssl_(ssl) {
  bio_.fd = tcp_->core().fd();
  BIO* bio = BIO_new(socketMethod());
  // The BIO keeps a pointer to the bio_ member, so the object must not move; it is built on the
  // heap and cannot be copied.
  BIO_set_data(bio, &bio_);
  SSL_set_bio(ssl_, bio, bio);  // the SSL object owns the BIO from here
}

// Frees the BIO along with the SSL object. The destructor body runs before the members go, so bio_
// and tcp_ still exist at this point.
TlsConn::~TlsConn() { SSL_free(ssl_); }

base::Result<std::unique_ptr<TlsConn>> TlsConn::client(std::unique_ptr<base::net::TcpConn> tcp,
                                                       const TlsSettings& settings) {
  // OpenSSL takes an empty host name as no name check at all, which would let a certificate for
  // any host pass.
  if (settings.serverName.empty()) return base::fail(base::Error("tls: no server name to check the certificate against"));
  ZVN_TRY(SslCtxPtr context, clientContext());
  // SSL_new takes its own reference to the context, so the one in `context` can go when this
  // function returns.
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) return base::fail(base::Error("tls: " + opensslReason(ERR_get_error())));
  // From here `conn` owns the SSL object, and each early return below frees it together with the
  // connection.
  std::unique_ptr<TlsConn> conn(new TlsConn(std::move(tcp), ssl));

  // An IP address is checked against the certificate's addresses and never sent as SNI.
  std::string name = settings.serverName;
  // A zone means something only on this machine and is not part of a certificate: "fe80::1%eth0"
  // is checked as "fe80::1".
  if (const size_t zone = name.find('%'); zone != std::string::npos) name.resize(zone);
  const bool isAddress = base::net::Address::parseIp(name).has_value();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // "*.example.com" still matches, but a wildcard inside a label, such as "w*.example.com", does
  // not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1
                               : SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
  if (!named) return base::fail(base::errorf("tls: bad server name %q", settings.serverName));
  SSL_set_connect_state(ssl);
  ZVN_TRY_VOID(conn->handshake());
  return conn;
}

base::Result<std::unique_ptr<TlsConn>> TlsConn::server(std::unique_ptr<base::net::TcpConn> tcp, SSL_CTX* context) {
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) return base::fail(base::Error("tls: " + opensslReason(ERR_get_error())));
  std::unique_ptr<TlsConn> conn(new TlsConn(std::move(tcp), ssl));
  SSL_set_accept_state(ssl);
  ZVN_TRY_VOID(conn->handshake());
  return conn;
}

// Repeats SSL_do_handshake until it succeeds or fails for good, waiting between steps without the
// lock. handshakeDone_ is set only on success, which lets close() send close_notify.
base::Status TlsConn::handshake() {
  for (;;) {
    int result = 0;
    int error = 0;
    int savedErrno = 0;
    unsigned long queued = 0;
    {
      std::lock_guard lock(sslMutex_);
      // SSL_get_error also looks at the thread's error queue, so a leftover entry from another
      // call would distort its answer. That is also why it is called right after, on the same
      // thread.
      ERR_clear_error();
      result = SSL_do_handshake(ssl_);
      if (result != 1) {
        error = SSL_get_error(ssl_, result);
        savedErrno = bio_.lastErrno;
        queued = ERR_peek_last_error();
      }
    }
    if (result == 1) {
      handshakeDone_.store(true, std::memory_order_release);
      return base::ok();
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      ZVN_TRY_VOID(waitFor(error, "read"));
      continue;
    }
    // Asked before the general cases, so that a refused certificate is reported with its own
    // reason rather than as a plain protocol error.
    if (const long verify = SSL_get_verify_result(ssl_); verify != X509_V_OK) {
      return base::fail(base::errorf("tls: failed to verify certificate: %s", X509_verify_cert_error_string(verify)));
    }
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && savedErrno == 0 && queued == 0)) {
      return base::fail(base::errorf("tls: handshake: %w", base::kEOF));
    }
    return base::fail(sslFailure(error, savedErrno, "read", queued));
  }
}

base::Status TlsConn::waitFor(int sslError, const char* op) {
  const Direction direction = sslError == SSL_ERROR_WANT_WRITE ? Direction::Write : Direction::Read;
  if (auto ready = tcp_->core().waitReady(direction); !ready) return base::fail(opError(*tcp_, op, ready.error()));
  return base::ok();
}

// A socket error is worded as a TCP one, with addresses; everything else uses the queued OpenSSL
// code, and a code of 0 reads "unknown error". The values are passed in because the lock is
// already released and bio_ may have changed.
base::Error TlsConn::sslFailure(int sslError, int savedErrno, const char* op, unsigned long queued) const {
  if (sslError == SSL_ERROR_SYSCALL && savedErrno != 0) return opError(*tcp_, op, base::errnoError(op, savedErrno));
  return base::Error("tls: " + opensslReason(queued));
}

// [SECTION] Reading and writing

base::Result<size_t> TlsConn::read(std::span<uint8_t> buffer) {
  if (buffer.empty()) return size_t{0};
  std::lock_guard readLock(readMutex_);
  for (;;) {
    // Tested on each turn, so a stream closed between two attempts gives kErrClosed.
    if (tcp_->isClosed()) return base::fail(opError(*tcp_, "read", base::net::kErrClosed));
    size_t got = 0;
    int error = 0;
    int savedErrno = 0;
    unsigned long queued = 0;
    {
      std::lock_guard lock(sslMutex_);
      ERR_clear_error();
      const int result = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &got);
      if (result == 1) return got;
      error = SSL_get_error(ssl_, result);
      savedErrno = bio_.lastErrno;
      queued = ERR_peek_last_error();
    }
    // A read can also want room to write, for example to answer a TLS 1.3 key update, so both
    // directions are handled.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      ZVN_TRY_VOID(waitFor(error, "read"));
      continue;
    }
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && savedErrno == 0 && queued == 0)) {
      return base::fail(base::kEOF);
    }
    return base::fail(sslFailure(error, savedErrno, "read", queued));
  }
}

base::Status TlsConn::writeAll(std::span<const uint8_t> bytes) {
  std::lock_guard writeLock(writeMutex_);
  return writeLocked(bytes);
}

// The writer lock covers joining and sending, as both use gathered_. A 6-byte header and a
// 100-byte payload give a total of 106, copied to offsets 0 and 6.
base::Status TlsConn::writeGathered(std::span<const base::net::ConstBytes> pieces) {
  std::lock_guard writeLock(writeMutex_);
  size_t total = 0;
  for (const base::net::ConstBytes& piece : pieces) total += piece.size();
  gathered_.resize(total);
  size_t at = 0;
  for (const base::net::ConstBytes& piece : pieces) {
    // An empty piece may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (piece.empty()) continue;
    std::memcpy(gathered_.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  auto written = writeLocked(gathered_.span());
  // Only after the write, because writeLocked reads straight from this buffer.
  gathered_.trim(kKeepGathered);
  return written;
}

base::Status TlsConn::writeLocked(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (tcp_->isClosed()) return base::fail(opError(*tcp_, "write", base::net::kErrClosed));
    size_t written = 0;
    int error = 0;
    int savedErrno = 0;
    unsigned long queued = 0;
    {
      std::lock_guard lock(sslMutex_);
      ERR_clear_error();
      // One call may take only part of the bytes: of 20000, a first call that takes 16384 leaves
      // 3616 for the next. After a WANT result `done` is unchanged, so the retry offers the same
      // bytes, as OpenSSL demands.
      const int result = SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &written);
      if (result != 1) {
        error = SSL_get_error(ssl_, result);
        savedErrno = bio_.lastErrno;
        queued = ERR_peek_last_error();
      }
    }
    if (error == 0) {
      done += written;
      continue;
    }
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      ZVN_TRY_VOID(waitFor(error, "write"));
      continue;
    }
    return base::fail(sslFailure(error, savedErrno, "write", queued));
  }
  return base::ok();
}

base::Status TlsConn::close() {
  // close_notify only between records: a write waiting half-way holds writeMutex_.
  if (!closing_.exchange(true) && handshakeDone_.load(std::memory_order_acquire) && writeMutex_.try_lock()) {
    {
      std::lock_guard lock(sslMutex_);
      ERR_clear_error();
      SSL_shutdown(ssl_);  // one non-blocking attempt; the peer may never see it
    }
    writeMutex_.unlock();
  }
  return tcp_->close();
}

std::string TlsConn::version() const { return SSL_get_version(ssl_); }

std::string TlsConn::serverName() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name != nullptr ? name : "";
}

}  // namespace ws
