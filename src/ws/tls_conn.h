// TlsConn: TLS over a TCP connection through OpenSSL, with the deadlines and close-from-anywhere
// of the TCP connection under it.
//
// The client checks the server's certificate the platform's default way: the system's trusted
// roots (SSL_CERT_FILE and SSL_CERT_DIR override them, as everywhere in OpenSSL), the chain,
// and the host name (or IP address) against the certificate. The name is sent as SNI unless it
// is an IP address.
//
// How: the descriptor stays non-blocking and OpenSSL reads and writes it through a small BIO
// of ours (send with MSG_NOSIGNAL, so a dead peer never raises SIGPIPE). When OpenSSL wants
// bytes or room it returns at once and we wait in the TCP connection's socket core, which
// honours its deadlines and wakes on close, exactly like a plain TCP read or write.
//
// Threads: one read and one write may run side by side, as on TcpConn. sslMutex_ guards the
// SSL object and is held only for the length of one non-blocking OpenSSL call, never while
// waiting; readMutex_ and writeMutex_ give one read and one write at a time (lock order:
// readMutex_ or writeMutex_, then sslMutex_). writeMutex_ also guards the gathering buffer.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/byte_buffer.h"
#include "base/net/tcp.h"
#include "base/result.h"
#include "ws/net_conn.h"

namespace ws {

struct TlsSettings {
  // The name the certificate must carry and the SNI; an IP literal is checked as an address.
  std::string serverName;
};

class TlsConn final : public NetConn {
 public:
  // Runs the client handshake over `tcp`, within the deadlines already set on it. Errors:
  // "tls: failed to verify certificate: <reason>", "tls: <reason>", or the TCP error
  // ("read tcp a->b: i/o timeout").
  static base::Result<std::unique_ptr<TlsConn>> client(std::unique_ptr<base::net::TcpConn> tcp,
                                                       const TlsSettings& settings);
  // The server side, for test peers; `context` holds the certificate and key (it is
  // referenced, not taken).
  static base::Result<std::unique_ptr<TlsConn>> server(std::unique_ptr<base::net::TcpConn> tcp, SSL_CTX* context);

  ~TlsConn() override;
  TlsConn(const TlsConn&) = delete;
  TlsConn& operator=(const TlsConn&) = delete;

  base::Result<size_t> read(std::span<uint8_t> buffer) override;
  base::Status writeAll(std::span<const uint8_t> bytes) override;
  // Joined in one buffer first, so that a frame goes into as few records as its size allows.
  base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) override;
  // Sends close_notify when no write is under way, then closes the TCP connection.
  base::Status close() override;
  void setReadDeadline(base::net::Deadline deadline) override { tcp_->setReadDeadline(deadline); }
  void setWriteDeadline(base::net::Deadline deadline) override { tcp_->setWriteDeadline(deadline); }
  base::net::Address localAddress() const override { return tcp_->localAddress(); }
  base::net::Address remoteAddress() const override { return tcp_->remoteAddress(); }

  // The negotiated protocol version ("TLSv1.3").
  std::string version() const;
  // The SNI name the client sent ("" when none), as the server side sees it.
  std::string serverName() const;

  // What the BIO saw of the descriptor; written under sslMutex_ only.
  struct BioState {
    int fd = -1;
    int lastErrno = 0;
  };

 private:
  TlsConn(std::unique_ptr<base::net::TcpConn> tcp, SSL* ssl);
  base::Status handshake();
  // writeAll's work; the caller holds writeMutex_.
  base::Status writeLocked(std::span<const uint8_t> bytes);
  // Waits for what OpenSSL asked for (SSL_ERROR_WANT_READ or _WRITE) in the socket core.
  base::Status waitFor(int sslError, const char* op);
  base::Error sslFailure(int sslError, int savedErrno, const char* op, unsigned long queued) const;

  std::unique_ptr<base::net::TcpConn> tcp_;
  BioState bio_;
  SSL* ssl_;
  std::mutex sslMutex_;
  std::mutex readMutex_;
  std::mutex writeMutex_;
  // A gathered write's bytes, kept between writes up to kKeepGathered; guarded by writeMutex_.
  static constexpr size_t kKeepGathered = 1 << 20;
  base::ByteBuffer gathered_;
  std::atomic<bool> handshakeDone_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace ws
