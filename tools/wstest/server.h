// wstest::Server: a small WebSocket server on loopback for tests of the client. Each accepted
// connection runs the test's handler on a thread of its own with a Peer, which reads the
// upgrade request, answers it (properly or not) and then writes any raw frames and reads the
// client's frames. Its frame code is its own, independent of the client's.
//
//   auto server = wstest::Server::start([&](wstest::Peer& peer) {
//     auto request = peer.readRequest();
//     peer.acceptUpgrade(*request);
//     peer.writeRaw(wstest::serverFrame(ws::kText, "hello"));
//     auto reply = peer.readFrame();
//   });
//   ws::Dialer{}.Dial((*server)->url("/stream"));
//
// Every read and write of a Peer gives up after kPeerTimeout, so a test that goes wrong fails
// instead of hanging. Threads: the accept loop and the handlers run on the server's threads;
// mutex_ guards the list of live peers and threads. The destructor stops accepting, closes
// every peer's connection and joins every thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/net/tcp.h"
#include "base/result.h"
#include "wstest/raw_frames.h"
#include "ws/buffered_reader.h"
#include "ws/net_conn.h"

namespace wstest {

inline constexpr base::Duration kPeerTimeout = std::chrono::seconds(10);

struct Request {
  std::string requestLine;  // "GET /stream?x=1 HTTP/1.1"
  std::vector<std::string> lines;  // every line after the request line, as received
  std::string raw;          // the whole request with its CR LF line ends

  // The value of the first header of that name (any case), or "".
  std::string header(std::string_view name) const;
};

// Reads one HTTP request head (request line and header lines up to the blank line), with caps on
// the line length and count; the reader's deadlines apply.
base::Result<Request> readRequestHead(ws::BufferedReader& reader);

// A frame the client sent, unmasked.
struct ClientFrame {
  bool fin = false;
  int rsv = 0;
  int opcode = 0;
  bool masked = false;
  std::string payload;
};

class Peer {
 public:
  explicit Peer(std::unique_ptr<ws::NetConn> conn);

  base::Result<Request> readRequest();
  // Answers 101 with the right accept value for the request's key.
  base::Status acceptUpgrade(const Request& request);
  base::Status writeRaw(std::string_view bytes);
  base::Result<ClientFrame> readFrame();
  // Reads and drops everything until the client's end of the stream; true when it came
  // within `limit`.
  bool waitForEnd(base::Duration limit = kPeerTimeout);

  ws::NetConn& conn() { return *conn_; }

 private:
  void arm();

  std::unique_ptr<ws::NetConn> conn_;
  ws::BufferedReader reader_;
};

class Server {
 public:
  using Handler = std::function<void(Peer&)>;

  struct Options {
    base::net::Family family = base::net::Family::IPv4;
    // Serve TLS with this context (not taken; it must outlive the server).
    SSL_CTX* tls = nullptr;
  };

  static base::Result<std::unique_ptr<Server>> start(Handler handler, Options options);
  static base::Result<std::unique_ptr<Server>> start(Handler handler) { return start(std::move(handler), Options{}); }
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const { return listener_->localAddress().port(); }
  // "ws://127.0.0.1:<port><path>", "ws://[::1]:<port><path>", or with TLS "wss://localhost:<port><path>".
  std::string url(std::string_view path = "/") const;
  // Connections accepted so far.
  size_t accepted() const;

 private:
  Server(std::unique_ptr<base::net::TcpListener> listener, Handler handler, Options options);
  void acceptLoop();

  std::unique_ptr<base::net::TcpListener> listener_;
  Handler handler_;
  Options options_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Peer>> peers_;  // guarded by mutex_
  std::vector<std::thread> threads_;         // guarded by mutex_
  size_t accepted_ = 0;                      // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread acceptThread_;
};

}  // namespace wstest
