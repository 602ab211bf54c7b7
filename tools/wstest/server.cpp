/*
 * Accepts connections on one thread and gives each a thread of its own, which does the TLS
 * handshake if configured, wraps the stream in a Peer and runs the handler. A Peer reads the
 * request and the frames through one buffered reader, so bytes that arrive early are not lost
 * between the two. peers_ and threads_ grow until the destructor, which closes the peers to wake
 * blocked handlers and then joins the threads.
 */
#include "wstest/server.h"

#include "base/net/deadline.h"
#include "base/text.h"
#include "ws/http_response.h"
#include "ws/tls_conn.h"

namespace wstest {

namespace {

constexpr size_t kMaxRequestLine = 8192;
constexpr size_t kMaxRequestLines = 100;

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint64_t bigEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  // Earlier bytes move up by 8 bits: 0x01, 0x00 gives 1, then (1 << 8) | 0 = 256. More than 8
  // bytes would push the first ones out.
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::string Request::header(std::string_view name) const {
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    // Lines without a colon are skipped. The name is compared exactly as it stands before the
    // colon, apart from case; only the value is trimmed.
    if (colon == std::string::npos || !base::equalFoldAscii(line.substr(0, colon), name)) continue;
    return std::string(base::trimSpace(std::string_view(line).substr(colon + 1)));
  }
  // A missing header and one with an empty value look the same to the caller.
  return {};
}

base::Result<Request> readRequestHead(ws::BufferedReader& reader) {
  Request request;
  ZVN_TRY(request.requestLine, reader.readLine(kMaxRequestLine));
  request.raw = request.requestLine + "\r\n";
  // The blank line uses up one round as well, so at most 99 header lines fit.
  for (size_t i = 0; i < kMaxRequestLines; ++i) {
    ZVN_TRY(std::string line, reader.readLine(kMaxRequestLine));
    // Appended before the test for the blank line, so raw ends with the empty line that closes the
    // head.
    request.raw += line + "\r\n";
    if (line.empty()) return request;
    request.lines.push_back(std::move(line));
  }
  return base::fail(base::Error("wstest: request too long"));
}

// [SECTION] Peer

Peer::Peer(std::unique_ptr<ws::NetConn> conn) : conn_(std::move(conn)), reader_(*conn_) {}

// Restarts both limits, so each call gets the full time however old the connection is. readFrame()
// arms once, so the header, key and payload of a frame share one limit.
void Peer::arm() {
  conn_->setReadDeadline(base::net::deadlineAfter(kPeerTimeout));
  conn_->setWriteDeadline(base::net::deadlineAfter(kPeerTimeout));
}

base::Result<Request> Peer::readRequest() {
  arm();
  return readRequestHead(reader_);
}

base::Status Peer::acceptUpgrade(const Request& request) {
  const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " +
                             ws::acceptValue(request.header("Sec-WebSocket-Key")) + "\r\n\r\n";
  return writeRaw(answer);
}

base::Status Peer::writeRaw(std::string_view bytes) {
  arm();
  return conn_->writeAll(bytesOf(bytes));
}

base::Result<ClientFrame> Peer::readFrame() {
  arm();
  // Holds the first two bytes and is then reused for a length field of up to 8, so the flags have
  // to be taken out before the second read.
  uint8_t head[8];
  ZVN_TRY_VOID(reader_.readFull(std::span<uint8_t>(head, 2)));
  ClientFrame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.rsv = (head[0] >> 4) & 7;
  frame.opcode = head[0] & 0x0F;
  frame.masked = (head[1] & 0x80) != 0;
  uint64_t length = head[1] & 0x7F;
  // 126 and 127 are markers for a length in the next 2 or 8 bytes. A second byte of 0xFE means
  // masked with marker 126; if 0x01, 0x00 follow, the length is 256.
  if (length == 126) {
    ZVN_TRY_VOID(reader_.readFull(std::span<uint8_t>(head, 2)));
    length = bigEndian(head, 2);
  } else if (length == 127) {
    ZVN_TRY_VOID(reader_.readFull(std::span<uint8_t>(head, 8)));
    length = bigEndian(head, 8);
  }
  // Test clients send modest frames; anything bigger is a broken test, not a big message.
  if (length > (uint64_t{256} << 20)) return base::fail(base::Error("wstest: client frame too long"));
  uint8_t key[4] = {0, 0, 0, 0};
  if (frame.masked) ZVN_TRY_VOID(reader_.readFull(std::span<uint8_t>(key, 4)));
  // Allocated only after the limit check above, so a huge announced length fails before it costs
  // memory.
  frame.payload.resize(static_cast<size_t>(length));
  ZVN_TRY_VOID(reader_.readFull(std::span<uint8_t>(reinterpret_cast<uint8_t*>(frame.payload.data()), frame.payload.size())));
  // The key repeats every 4 bytes: payload byte 5 uses key[1].
  for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
  return frame;
}

bool Peer::waitForEnd(base::Duration limit) {
  // Set once, outside the loop, so the limit covers the whole wait however many reads succeed.
  conn_->setReadDeadline(base::net::deadlineAfter(limit));
  uint8_t sink[4096];
  for (;;) {
    auto got = reader_.read(sink);
    if (got) continue;
    // A timeout means the stream was still open, and kErrClosed is the error for a connection
    // closed on this side; other errors count as the client's end, not only EOF.
    return !got.error().is(base::net::kErrTimeout) && !got.error().is(base::net::kErrClosed);
  }
}

// [SECTION] Server

Server::Server(std::unique_ptr<base::net::TcpListener> listener, Handler handler, Options options)
    : listener_(std::move(listener)), handler_(std::move(handler)), options_(options) {}

base::Result<std::unique_ptr<Server>> Server::start(Handler handler, Options options) {
  ZVN_TRY(auto listener, base::net::TcpListener::listen(base::net::Address::loopback(options.family)));
  std::unique_ptr<Server> server(new Server(std::move(listener), std::move(handler), options));
  server->acceptThread_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
  return server;
}

Server::~Server() {
  (void)listener_->close();
  // After this join nothing adds to threads_, so the list taken below is complete.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    peers = peers_;
    // Moved out so that the joins run without the lock: a connection thread needs mutex_ to
    // register its peer, and joining it with the lock held could deadlock.
    threads = std::move(threads_);
  }
  // Makes a blocked read fail now instead of after kPeerTimeout.
  for (const auto& peer : peers) (void)peer->conn().close();
  for (std::thread& thread : threads) thread.join();
}

void Server::acceptLoop() {
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;  // closed by the destructor
    // Held until the thread is stored, so a counted connection is in threads_ too. The new thread
    // may wait for it before registering its peer.
    std::lock_guard lock(mutex_);
    ++accepted_;
    threads_.emplace_back([this, tcp = std::move(*accepted)]() mutable {
      std::unique_ptr<ws::NetConn> conn;
      if (options_.tls != nullptr) {
        // A handshake that fails (the client refused our certificate) just ends this peer.
        tcp->setDeadline(base::net::deadlineAfter(kPeerTimeout));
        auto secured = ws::TlsConn::server(std::move(tcp), options_.tls);
        if (!secured) return;
        conn = std::move(*secured);
      } else {
        conn = std::make_unique<ws::TcpStream>(std::move(tcp));
      }
      // peers_ keeps a reference until the server is destroyed, so a handler's return does not by
      // itself end the stream for the client.
      auto peer = std::make_shared<Peer>(std::move(conn));
      {
        std::lock_guard peersLock(mutex_);
        if (stopping_) return;
        peers_.push_back(peer);
      }
      handler_(*peer);
    });
  }
}

std::string Server::url(std::string_view path) const {
  if (options_.tls != nullptr) return "wss://localhost:" + std::to_string(port()) + std::string(path);
  return "ws://" + listener_->localAddress().toString() + std::string(path);
}

// Counted before any TLS handshake, so connections whose handshake fails are included.
size_t Server::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

}  // namespace wstest
