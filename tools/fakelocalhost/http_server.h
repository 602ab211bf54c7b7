// A small HTTP/1.1 server for test peers: one request per connection, bodies by Content-Length,
// every size capped, every connection on a task of its own so that a slow answer never holds up
// another request. Test-oriented: it listens on the loopback address unless given another. Given
// a TLS server context (wstest::serverContext) it speaks HTTPS, the handshake bounded in time.
//
//   auto server = HttpServer::start(0, [](const HttpRequest& r) { return HttpReply{200, "", ...}; });
//   server.value()->port();   // the ephemeral port
//
// Threads: the handler runs on the connection's task and may be called from several at once.
// stop() (and the destructor) closes the listener and every open connection, wakes delayed
// answers and joins every task. mutex_ guards conns_ and stopped_.
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/net/tcp.h"
#include "base/result.h"
#include "base/task.h"
#include "ws/net_conn.h"

namespace fakelocalhost {

inline constexpr size_t kMaxHeadBytes = 16 << 10;          // request line and headers
inline constexpr size_t kMaxRequestBodyBytes = 1 << 20;    // by Content-Length
inline constexpr size_t kMaxOpenConnections = 64;
inline constexpr auto kConnectionReadLimit = std::chrono::seconds(10);
inline constexpr auto kLongestDelay = std::chrono::seconds(60);
// A client that neither finishes nor fails the TLS handshake is dropped after this.
inline constexpr auto kHandshakeLimit = std::chrono::seconds(5);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any letter case), or "".
  std::string header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string reason;  // "" gives the standard phrase
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // more headers ("Location", ...)
  base::Duration delay{0};      // waited before the answer; cut short by stop()
  bool dropConnection = false;  // close without answering at all
};

using Handler = std::function<HttpReply(const HttpRequest&)>;

class HttpServer {
 public:
  // Listens on 127.0.0.1:port (0 picks a free port).
  static base::Result<std::unique_ptr<HttpServer>> start(uint16_t port, Handler handler);
  // Listens on the given address (a test in a network namespace of its own serves on 10.x).
  // tls: serve HTTPS with this context (not taken; it must outlive the server); nullptr: HTTP.
  static base::Result<std::unique_ptr<HttpServer>> start(const base::net::Address& address, Handler handler,
                                                         SSL_CTX* tls = nullptr);

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  void stop();

 private:
  HttpServer(std::unique_ptr<base::net::TcpListener> listener, Handler handler, SSL_CTX* tls);
  void acceptLoop(std::stop_token stop);
  // The TLS handshake when serving HTTPS, then serve.
  void open(std::unique_ptr<base::net::TcpConn> tcp, std::stop_token stop);
  void serve(ws::NetConn& conn, std::stop_token stop);
  bool waitDelay(base::Duration delay, std::stop_token stop);

  std::unique_ptr<base::net::TcpListener> listener_;
  const uint16_t port_;
  const Handler handler_;
  SSL_CTX* const tls_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::set<std::shared_ptr<ws::NetConn>> conns_;  // past the handshake
  size_t accepted_ = 0;                           // connections being served
  bool stopped_ = false;
  base::TaskGroup tasks_;
};

// Parses the head of a request (request line and headers, without the blank line). Exposed for
// tests of the parser itself.
base::Result<HttpRequest> parseRequestHead(std::string_view head);

// The bytes of one answer with "Connection: close".
std::string encodeReply(const HttpReply& reply);

}  // namespace fakelocalhost
