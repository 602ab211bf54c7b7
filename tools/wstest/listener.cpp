/*
 * Carries each accepted connection on its own task from the raw stream through optional TLS and
 * the HTTP upgrade to the handler and the final close. serve() drives that path, and live_ holds
 * an entry for the connection once TLS is done, so that closeAll() can reach it from another
 * thread. The stream is shared between that entry and the WebSocket. mutex_ covers only
 * bookkeeping; reads, writes, closes and the handler run without it.
 */
#include "wstest/listener.h"

#include <utility>
#include <vector>

#include "base/net/deadline.h"
#include "base/text.h"
#include "ws/buffered_reader.h"
#include "ws/http_response.h"
#include "ws/tls_conn.h"

namespace wstest {
namespace {

// A NetConn that shares the stream with the listener, so that stop() can close a connection
// whose WebSocket does not exist yet (or any more) without owning it.
class SharedNetConn final : public ws::NetConn {
 public:
  explicit SharedNetConn(std::shared_ptr<ws::NetConn> inner) : inner_(std::move(inner)) {}
  base::Result<size_t> read(std::span<uint8_t> buffer) override { return inner_->read(buffer); }
  base::Status writeAll(std::span<const uint8_t> bytes) override { return inner_->writeAll(bytes); }
  base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) override {
    return inner_->writeGathered(pieces);
  }
  base::Status close() override { return inner_->close(); }
  void setReadDeadline(base::net::Deadline deadline) override { inner_->setReadDeadline(deadline); }
  void setWriteDeadline(base::net::Deadline deadline) override { inner_->setWriteDeadline(deadline); }
  base::net::Address localAddress() const override { return inner_->localAddress(); }
  base::net::Address remoteAddress() const override { return inner_->remoteAddress(); }

 private:
  // Shared with the Live entry and with serve(), so the stream object stays valid whichever of
  // them lets go first.
  std::shared_ptr<ws::NetConn> inner_;
};

// Compares whole comma-separated entries, ignoring ASCII case: "keep-alive, Upgrade" holds the
// token "upgrade", "upgrade-later" does not.
bool headerHasToken(const Request& request, std::string_view name, std::string_view token) {
  for (const std::string& part : base::split(request.header(name), ",")) {
    if (base::equalFoldAscii(base::trimSpace(part), token)) return true;
  }
  return false;
}

// The path and query of "GET <uri> HTTP/1.1"; nullopt when the request is not a WebSocket
// upgrade.
std::optional<std::pair<std::string, std::string>> upgradeTarget(const Request& request) {
  const auto parts = base::split(request.requestLine, " ");
  if (parts.size() != 3 || parts[0] != "GET" || !base::startsWith(parts[2], "HTTP/1.")) return std::nullopt;
  if (!headerHasToken(request, "Upgrade", "websocket") || !headerHasToken(request, "Connection", "upgrade"))
    return std::nullopt;
  if (request.header("Sec-WebSocket-Key").empty() || request.header("Sec-WebSocket-Version") != "13")
    return std::nullopt;
  const std::string& uri = parts[1];
  // Splits at the first '?', so "/ws?device=x" gives "/ws" and "device=x", and a later '?' stays
  // in the query. Nothing is percent-decoded.
  const size_t question = uri.find('?');
  if (question == std::string::npos) return std::make_pair(uri, std::string());
  return std::make_pair(uri.substr(0, question), uri.substr(question + 1));
}

// Content-Length counts the bytes of the body. A default Refusal gives "HTTP/1.1 403 Forbidden"
// with length 0.
std::string refusalText(const Refusal& refusal) {
  return "HTTP/1.1 " + std::to_string(refusal.status) + " " + refusal.reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(refusal.body.size()) +
         "\r\nConnection: close\r\n\r\n" + refusal.body;
}

base::Status writeText(ws::NetConn& conn, std::string_view text) {
  return conn.writeAll(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

// address_ comes from the bound socket, not from the options, so it holds the real port. This
// needs listener_ declared before address_, since members are initialised in declaration order.
Listener::Listener(std::unique_ptr<base::net::TcpListener> listener, Handler handler, ListenerOptions options)
    : listener_(std::move(listener)),
      address_(listener_->localAddress()),
      handler_(std::move(handler)),
      options_(std::move(options)) {}

base::Result<std::unique_ptr<Listener>> Listener::start(Handler handler, ListenerOptions options) {
  ZVN_TRY(auto tcp, base::net::TcpListener::listen(options.address));
  std::unique_ptr<Listener> listener(new Listener(std::move(tcp), std::move(handler), std::move(options)));
  // Started only once the object is complete. The raw pointer stays valid because the destructor
  // joins the thread, and moving the unique_ptr does not move the Listener.
  listener->acceptThread_ = std::thread([raw = listener.get()] { raw->acceptLoop(); });
  return listener;
}

Listener::~Listener() { stop(); }

void Listener::stop() {
  (void)listener_->close();
  // With the accept thread gone no task can be added, so the last join covers them all. The
  // joinable() test lets the destructor run this again after an explicit stop().
  if (acceptThread_.joinable()) acceptThread_.join();
  tasks_.requestStop();
  // Must precede the join: after the upgrade a handler may sit in a read that has no deadline, and
  // only the close wakes it.
  closeAll(/*forever=*/true);
  tasks_.join();
}

void Listener::closeConnections() { closeAll(/*forever=*/false); }

void Listener::closeAll(bool forever) {
  std::vector<Live> live;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the copy, so no connection slips through: one registered earlier
    // is in the copy, a later one sees stopping_ in serve() and leaves.
    if (forever) stopping_ = true;
    for (const auto& [id, entry] : live_) live.push_back(entry);
  }
  // Closing happens outside the lock, so a slow close does not hold up serve() tasks that need
  // mutex_.
  for (const Live& entry : live) {
    // The weak pointer is empty before the upgrade and expired once the WebSocket is gone; in both
    // cases the stream is closed directly.
    if (auto conn = entry.conn.lock()) {
      (void)conn->Close();
    } else {
      (void)entry.net->close();
    }
  }
}

void Listener::acceptLoop() {
  base::setThreadName("wstest-accept");
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;  // closed by stop()
    // Wrapping the move-only pointer in a shared_ptr makes the lambda copyable.
    auto tcp = std::make_shared<std::unique_ptr<base::net::TcpConn>>(std::move(*accepted));
    // Without a task the connection is dropped here, and the client sees it close.
    (void)tasks_.spawn("wstest-serve", [this, tcp](std::stop_token stop) { serve(std::move(*tcp), stop); });
  }
}

void Listener::serve(std::unique_ptr<base::net::TcpConn> tcp, std::stop_token stop) {
  // One deadline for all steps up to the 101 answer: with the default 10 seconds, a TLS handshake
  // that takes 7 leaves 3 for the rest.
  const auto limit = base::net::deadlineAfter(options_.handshakeLimit);
  tcp->setDeadline(limit);
  // Read now, because tcp is moved away below.
  const base::net::Address remote = tcp->remoteAddress();
  std::shared_ptr<ws::NetConn> net;
  if (options_.tls != nullptr) {
    auto secured = ws::TlsConn::server(std::move(tcp), options_.tls);
    if (!secured) return;  // the client refused our certificate, or went away
    net = std::move(*secured);
  } else {
    net = std::make_shared<ws::TcpStream>(std::move(tcp));
  }

  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    id = nextId_++;
    live_[id] = Live{net, {}};
  }
  // Each return after the registration has to call this, or live_ would keep the stream alive.
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    live_.erase(id);
  };

  auto owned = std::make_unique<SharedNetConn>(net);
  // The reader refers to *owned, which stays in place when both pointers move into the ws::Conn.
  // It has to go along, as it may already hold frame bytes that arrived right behind the request
  // head.
  auto reader = std::make_unique<ws::BufferedReader>(*owned);
  auto request = readRequestHead(*reader);
  if (!request) {
    (void)net->close();
    forget();
    return;
  }
  auto target = upgradeTarget(*request);
  std::optional<Refusal> refusal;
  if (!target) {
    refusal = Refusal{400, "Bad Request", "not a WebSocket upgrade"};
  } else if (options_.screen) {
    // The request is copied here because its key and the handler still need it afterwards.
    refusal = options_.screen(Upgraded{target->first, target->second, *request, remote});
  }
  if (refusal) {
    (void)writeText(*net, refusalText(*refusal));
    (void)net->close();
    forget();
    return;
  }
  const std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
      ws::acceptValue(request->header("Sec-WebSocket-Key")) + "\r\n\r\n";
  if (!writeText(*net, answer)) {
    (void)net->close();
    forget();
    return;
  }
  net->setReadDeadline(base::net::kNoDeadline);
  net->setWriteDeadline(base::net::kNoDeadline);

  auto conn = std::make_shared<ws::Conn>(std::move(owned), ws::Role::Server, std::move(reader));
  {
    std::lock_guard lock(mutex_);
    // Only forget() erases the entry, so it still exists here. From now on closeAll() closes
    // through the WebSocket.
    live_[id].conn = conn;
    ++upgraded_;
  }
  // A stop() that ran between the two locks missed the WebSocket; it closed the stream already,
  // so the handler's first read fails at once.
  handler_(conn, Upgraded{target->first, target->second, std::move(*request), remote}, stop);
  (void)conn->Close();
  forget();
}

// A client that verifies certificates checks the host name of the URL, so with TLS the certificate
// has to cover localhost.
std::string Listener::url(std::string_view path) const {
  if (options_.tls != nullptr) return "wss://localhost:" + std::to_string(port()) + std::string(path);
  return "ws://" + address_.toString() + std::string(path);
}

size_t Listener::upgraded() const {
  std::lock_guard lock(mutex_);
  return upgraded_;
}

}  // namespace wstest
