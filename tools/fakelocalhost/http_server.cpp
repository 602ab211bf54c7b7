/*
 * Accepts connections on one task and gives each its own task, which reads a request, calls the
 * handler and writes the encoded reply. A connection passes from acceptLoop() through open(),
 * where TLS is set up if wanted, to serve(), which closes it when done. The accept loop and the
 * connection tasks share the open-connection set, the count of served connections and the stopped
 * flag under mutex_. stop() sets that flag first, so a connection arriving or finishing its
 * handshake during shutdown is closed instead of served.
 */
#include "fakelocalhost/http_server.h"

#include <algorithm>

#include "base/format.h"
#include "base/http.h"
#include "base/text.h"
#include "ws/tls_conn.h"

namespace fakelocalhost {

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::equalFoldAscii(key, name)) return value;
  }
  return "";
}

// Splits "GET /api/pins?x=1 HTTP/1.1" into three parts: the target keeps "?x=1" while the path
// becomes "/api/pins". Header names keep their case here; header() ignores it when looking up.
base::Result<HttpRequest> parseRequestHead(std::string_view head) {
  std::vector<std::string> lines = base::split(head, "\r\n");
  if (lines.empty() || lines[0].empty()) return base::fail("http server: empty request");
  const std::vector<std::string> parts = base::split(lines[0], " ");
  if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || !base::startsWith(parts[2], "HTTP/1."))
    return base::fail(base::format("http server: bad request line %q", lines[0]));
  HttpRequest request;
  request.method = parts[0];
  request.target = parts[1];
  // Without a '?' find() gives npos, and substr then takes the whole target.
  request.path = request.target.substr(0, request.target.find('?'));
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    // The first colon ends the name, so "Host: localhost:9150" keeps its port in the value. A line
    // without a colon, or with an empty name, fails the whole request.
    if (colon == std::string::npos || colon == 0) return base::fail(base::format("http server: bad header %q", line));
    request.headers.emplace_back(line.substr(0, colon), std::string(base::trimSpace(std::string_view(line).substr(colon + 1))));
  }
  return request;
}

std::string encodeReply(const HttpReply& reply) {
  std::string reason = reply.reason.empty() ? std::string(base::http::statusText(reply.status)) : reply.reason;
  std::string out = base::format("HTTP/1.1 %d %s\r\n", reply.status, reason);
  // HTTP allows no body with 204 and 304, so a body set in such a reply is left out along with its
  // type and length.
  if (reply.status != 204 && reply.status != 304) {
    if (!reply.contentType.empty()) out += base::format("Content-Type: %s\r\n", reply.contentType);
    out += base::format("Content-Length: %d\r\n", reply.body.size());
  }
  for (const auto& [name, value] : reply.headers) out += base::format("%s: %s\r\n", name, value);
  out += "Connection: close\r\n\r\n";
  if (reply.status != 204 && reply.status != 304) out += reply.body;
  return out;
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::start(uint16_t port, Handler handler) {
  return start(base::net::Address::loopback(base::net::Family::IPv4, port), std::move(handler));
}

base::Result<std::unique_ptr<HttpServer>> HttpServer::start(const base::net::Address& address, Handler handler,
                                                            SSL_CTX* tls) {
  auto listener = base::net::TcpListener::listen(address);
  if (!listener) return base::fail(listener.error());
  std::unique_ptr<HttpServer> server(new HttpServer(std::move(*listener), std::move(handler), tls));
  // The task holds a plain pointer: the object stays at one heap address while its unique_ptr is
  // moved, and the destructor joins the task before the members go.
  ZVN_TRY_VOID(
      server->tasks_.spawn("http-accept", [raw = server.get()](std::stop_token stop) { raw->acceptLoop(stop); }));
  return server;
}

// port_ comes from the bound listener, so it is the real port even when 0 was asked for. This
// needs listener_ to be declared before port_, as members are initialised in that order.
HttpServer::HttpServer(std::unique_ptr<base::net::TcpListener> listener, Handler handler, SSL_CTX* tls)
    : listener_(std::move(listener)), port_(listener_->localAddress().port()), handler_(std::move(handler)), tls_(tls) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  std::set<std::shared_ptr<ws::NetConn>> open;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Taken out under the lock but closed after it is released, because a connection task needs
    // mutex_ to leave open(). Joining with the lock held would deadlock.
    open.swap(conns_);
  }
  wake_.notify_all();
  (void)listener_->close();
  for (const auto& conn : open) (void)conn->close();
  tasks_.requestStop();
  tasks_.join();
}

void HttpServer::acceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto accepted = listener_->accept();
    if (!accepted) return;  // closed by stop()
    // Shared by this loop and the task, so the loop can still close the connection if spawn fails.
    auto tcp = std::make_shared<std::unique_ptr<base::net::TcpConn>>(std::move(*accepted));
    {
      std::lock_guard lock(mutex_);
      // With 64 connections being served, the next one is closed without a reply. Those still in
      // the TLS handshake count too, as the slot is taken before the task starts.
      if (stopped_ || accepted_ >= kMaxOpenConnections) {
        (void)(*tcp)->close();
        continue;
      }
      ++accepted_;
    }
    auto started = tasks_.spawn("http-conn", [this, tcp](std::stop_token own) {
      open(std::move(*tcp), own);
      std::lock_guard lock(mutex_);
      --accepted_;
    });
    if (!started) {  // no task to serve it: the client sees the connection close
      if (*tcp) (void)(*tcp)->close();
      std::lock_guard lock(mutex_);
      --accepted_;
    }
  }
}

void HttpServer::open(std::unique_ptr<base::net::TcpConn> tcp, std::stop_token stop) {
  std::shared_ptr<ws::NetConn> conn;
  if (tls_ != nullptr) {
    tcp->setDeadline(base::net::deadlineAfter(kHandshakeLimit));
    auto secured = ws::TlsConn::server(std::move(tcp), tls_);
    if (!secured) return;  // the client refused the certificate, or went away
    conn = std::move(*secured);
  } else {
    conn = std::make_shared<ws::TcpStream>(std::move(tcp));
  }
  {
    std::lock_guard lock(mutex_);
    // stop() may have emptied conns_ during the handshake and so missed this connection. Checking
    // under the same lock as the insert means either stop() finds it in the set or it is closed
    // here.
    if (stopped_) {
      (void)conn->close();
      return;
    }
    conns_.insert(conn);
  }
  serve(*conn, stop);
  std::lock_guard lock(mutex_);
  conns_.erase(conn);
}

// Returns true when the delay ran out and the answer should go out, false when the server is
// stopping. The wait releases mutex_, so other connections go on meanwhile.
bool HttpServer::waitDelay(base::Duration delay, std::stop_token stop) {
  delay = std::min<base::Duration>(delay, kLongestDelay);
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, stop, delay, [this] { return stopped_; });
  return !stopped_ && !stop.stop_requested();
}

namespace {

base::Status writeText(ws::NetConn& conn, std::string_view text) {
  return conn.writeAll(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The server's own refusals: a status and a line of plain text.
std::string plainReply(int status, std::string body) {
  return encodeReply({.status = status, .contentType = "text/plain", .body = std::move(body)});
}

}  // namespace

void HttpServer::serve(ws::NetConn& conn, std::stop_token stop) {
  // Set once for head and body together and not renewed by a read, so a client that trickles bytes
  // cannot extend it.
  conn.setReadDeadline(base::net::deadlineAfter(kConnectionReadLimit));
  std::string received;
  size_t headEnd = std::string::npos;
  uint8_t buffer[4096];
  while (headEnd == std::string::npos) {
    // Checked before each read, so a head can pass the limit by one buffer: at 16384 bytes another
    // read of up to 4096 still happens.
    if (received.size() > kMaxHeadBytes) {
      (void)writeText(conn, plainReply(431, "request head too large\n"));
      (void)conn.close();
      return;
    }
    auto n = conn.read(buffer);
    if (!n) {
      (void)conn.close();
      return;
    }
    received.append(reinterpret_cast<const char*>(buffer), *n);
    headEnd = received.find("\r\n\r\n");
  }
  auto request = parseRequestHead(std::string_view(received).substr(0, headEnd));
  if (!request) {
    (void)writeText(conn, plainReply(400, request.error().text() + "\n"));
    (void)conn.close();
    return;
  }
  size_t bodyLength = 0;
  // A Content-Length takes precedence over Transfer-Encoding; the latter alone gets 411, since
  // chunked bodies are not decoded. With neither header the body is taken as empty.
  if (const std::string length = request->header("Content-Length"); !length.empty()) {
    const auto parsed = base::parseInt(length);
    if (!parsed || *parsed < 0) {
      (void)writeText(conn, plainReply(400, "bad Content-Length\n"));
      (void)conn.close();
      return;
    }
    if (static_cast<unsigned long long>(*parsed) > kMaxRequestBodyBytes) {
      (void)writeText(conn, plainReply(413, "request body too large\n"));
      (void)conn.close();
      return;
    }
    bodyLength = static_cast<size_t>(*parsed);
  } else if (!request->header("Transfer-Encoding").empty()) {
    (void)writeText(conn, plainReply(411, "send a Content-Length\n"));
    (void)conn.close();
    return;
  }
  // The reads for the head may already have brought part of the body; the 4 skips the blank line's
  // "\r\n\r\n".
  request->body = received.substr(headEnd + 4);
  while (request->body.size() < bodyLength) {
    auto n = conn.read(buffer);
    if (!n) {
      (void)conn.close();
      return;
    }
    request->body.append(reinterpret_cast<const char*>(buffer), *n);
  }
  // Drops bytes past the declared length: with Content-Length 5 and 9 bytes received, the handler
  // sees the first 5.
  request->body.resize(std::min(request->body.size(), bodyLength));

  HttpReply reply = handler_(*request);
  // The handler has already run, so what it changed or recorded stands even when stop() cuts the
  // delay short and no reply is written.
  if (reply.delay > base::Duration::zero() && !waitDelay(reply.delay, stop)) {
    (void)conn.close();
    return;
  }
  if (!reply.dropConnection) (void)writeText(conn, encodeReply(reply));
  (void)conn.close();
}

}  // namespace fakelocalhost
