// wstest::Listener: the server side of WebSocket for test peers that serve a protocol over real
// connections (the fake relay, fake hosts). It accepts TCP (or TLS) connections on loopback,
// checks and answers the upgrade request (or refuses it with the status and body the peer
// chooses), and hands each connection to the handler as a server-role ws::Conn on a task of its
// own; when the handler returns, the connection is closed.
//
//   auto listener = wstest::Listener::start([](std::shared_ptr<ws::Conn> conn, const wstest::Upgraded& up,
//                                             std::stop_token) {
//     auto message = conn->ReadMessage();
//     ...
//   });
//   ws::Dialer{}.Dial((*listener)->url("/ws"));
//
// Unlike wstest::Server, which writes raw bytes to test the client's framing, this one speaks
// through ws::Conn and lives as long as its owner wants (no per-read time limit after the
// upgrade). Threads: the accept loop and every handler run on the listener's tasks; mutex_
// guards live_ and stopping_. stop() (and the destructor) stops accepting, closes every live
// connection and waits for every handler.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/net/address.h"
#include "base/net/tcp.h"
#include "base/result.h"
#include "base/task.h"
#include "ws/conn.h"
#include "ws/net_conn.h"
#include "wstest/server.h"

namespace wstest {

// What the client asked for.
struct Upgraded {
  std::string path;      // "/ws"
  std::string rawQuery;  // "device=x&role=view", without "?"
  Request request;
  base::net::Address remote;
};

// An HTTP answer other than 101.
struct Refusal {
  int status = 403;
  std::string reason = "Forbidden";
  std::string body;
};

struct ListenerOptions {
  base::net::Address address = base::net::Address::loopback(base::net::Family::IPv4);
  // Serve TLS with this context (not taken; it must outlive the listener).
  SSL_CTX* tls = nullptr;
  // TLS and the upgrade request of one connection must finish within this time.
  base::Duration handshakeLimit = std::chrono::seconds(10);
  // Looks at each valid upgrade request: nullopt accepts it, a Refusal answers with that.
  std::function<std::optional<Refusal>(const Upgraded&)> screen;
};

class Listener {
 public:
  using Handler = std::function<void(std::shared_ptr<ws::Conn> conn, const Upgraded& upgrade, std::stop_token stop)>;

  static base::Result<std::unique_ptr<Listener>> start(Handler handler, ListenerOptions options = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Stops accepting (the port then refuses connections), closes every live connection and waits
  // for every handler. Must not be called from a handler. Idempotent.
  void stop();
  // Closes every live connection; new ones are still accepted.
  void closeConnections();

  uint16_t port() const { return address_.port(); }
  const base::net::Address& address() const { return address_; }
  // "ws://127.0.0.1:<port><path>", or with TLS "wss://localhost:<port><path>".
  std::string url(std::string_view path = "/") const;
  // Connections whose upgrade was accepted so far.
  size_t upgraded() const;

 private:
  struct Live {
    std::shared_ptr<ws::NetConn> net;
    std::weak_ptr<ws::Conn> conn;
  };

  Listener(std::unique_ptr<base::net::TcpListener> listener, Handler handler, ListenerOptions options);
  void acceptLoop();
  void serve(std::unique_ptr<base::net::TcpConn> tcp, std::stop_token stop);
  void closeAll(bool forever);

  std::unique_ptr<base::net::TcpListener> listener_;
  const base::net::Address address_;
  Handler handler_;
  ListenerOptions options_;

  mutable std::mutex mutex_;
  std::map<uint64_t, Live> live_;  // guarded by mutex_
  uint64_t nextId_ = 1;            // guarded by mutex_
  size_t upgraded_ = 0;            // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_

  base::TaskGroup tasks_;     // the handlers; they use everything above
  std::thread acceptThread_;  // spawns into tasks_; joined before tasks_ is
};

}  // namespace wstest
