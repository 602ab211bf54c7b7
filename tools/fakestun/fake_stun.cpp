/*
 * Binds four UDP sockets, one for each pairing of two IPs with two neighbouring ports, and runs a
 * reader thread on each. A reader hands its datagram to answerTo, which works on its arguments
 * alone and returns the response bytes with a socket index. The reader then sends through that
 * socket, which need not be the one it read from, so all four are bound before the first reader
 * starts. Closing the sockets is what ends the readers.
 */
#include "fakestun/fake_stun.h"

#include <algorithm>

namespace fakestun {

namespace {

constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kMappedAddress = 0x0001;
constexpr uint16_t kChangeRequest = 0x0003;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr size_t kHeader = 20;
constexpr uint8_t kChangeIp = 0x04;
constexpr uint8_t kChangePort = 0x02;
// A request longer than this is no binding request of any client we serve.
constexpr size_t kMaxRequest = 548;

uint16_t u16(std::span<const uint8_t> bytes, size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }

void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// MAPPED-ADDRESS or, with the cookie, XOR-MAPPED-ADDRESS of an IPv4 source.
void putAddress(std::vector<uint8_t>& out, uint16_t type, const base::net::Address& from, uint32_t cookie) {
  const base::net::Address plain = from.unmapped();
  const auto ip = plain.ipBytes();
  put16(out, type);
  put16(out, 8);
  out.push_back(0);
  out.push_back(1);  // IPv4
  // A zero cookie leaves port and IP plain. With the magic cookie, port 3478 (0x0D96) is XORed
  // with 0x2112 and goes out as 0x2C84.
  put16(out, static_cast<uint16_t>(from.port() ^ (cookie >> 16)));
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(ip[ip.size() - 4 + i] ^ (cookie >> (24 - 8 * i))));
}

}  // namespace

std::optional<Answer> answerTo(std::span<const uint8_t> request, const base::net::Address& from) {
  if (request.size() < kHeader || request.size() > kMaxRequest || u16(request, 0) != kBindingRequest) return std::nullopt;
  const size_t length = u16(request, 2);
  // The length field leaves out the 20 header bytes, and the two together must match the datagram
  // exactly.
  if (kHeader + length != request.size() || from.unmapped().family() != base::net::Family::IPv4) return std::nullopt;
  Answer answer;
  // Attributes: type, length, value padded to 4 bytes; only CHANGE-REQUEST matters here.
  for (size_t at = kHeader; at + 4 <= request.size();) {
    const uint16_t type = u16(request, at);
    const size_t size = u16(request, at + 2);
    // The unpadded size is checked, so a last attribute may lack its padding; the step at the end
    // then passes the end and the loop stops.
    if (at + 4 + size > request.size()) return std::nullopt;
    if (type == kChangeRequest && size == 4) {
      // The flags are in the last byte of the value, and their bit order is the reverse of the
      // socket index: 0x04 gives 2, 0x02 gives 1, 0x06 gives 3.
      const uint8_t flags = request[at + 7];
      answer.changes = ((flags & kChangePort) != 0 ? 1 : 0) | ((flags & kChangeIp) != 0 ? 2 : 0);
    }
    at += 4 + ((size + 3) / 4) * 4;
  }
  const uint32_t cookie = static_cast<uint32_t>(request[4]) << 24 | static_cast<uint32_t>(request[5]) << 16 |
                          static_cast<uint32_t>(request[6]) << 8 | request[7];
  auto& out = answer.bytes;
  put16(out, kBindingSuccess);
  // Each address attribute takes 4 + 8 = 12 bytes; the header is not counted.
  put16(out, cookie == kMagicCookie ? 24 : 12);
  out.insert(out.end(), request.begin() + 4, request.begin() + kHeader);  // cookie and transaction id
  putAddress(out, kMappedAddress, from, 0);
  if (cookie == kMagicCookie) putAddress(out, kXorMappedAddress, from, kMagicCookie);
  return answer;
}

base::Result<std::unique_ptr<FakeStun>> FakeStun::start(StunOptions options) {
  // The other port is port + 1, which for 65535 would wrap to 0.
  if (options.port == 0 || options.port == 65535) return base::fail("fakestun: the primary port must be 1 to 65534");
  std::array<std::shared_ptr<base::net::UdpSocket>, 4> sockets;
  for (int changes = 0; changes < 4; ++changes) {
    const base::net::Address& ip = (changes & 2) != 0 ? options.alternate : options.primary;
    const uint16_t port = static_cast<uint16_t>(options.port + ((changes & 1) != 0 ? 1 : 0));
    ZVN_TRY(sockets[changes], base::net::UdpSocket::bind(ip.withPort(port), {.dualStack = false}));
  }
  auto stun = std::make_unique<FakeStun>(Private{}, std::move(options), std::move(sockets));
  // The tasks may hold a raw pointer because the destructor joins them before the members go away.
  for (size_t index = 0; index < 4; ++index)
    ZVN_TRY_VOID(stun->tasks_.spawn("fake-stun", [self = stun.get(), index](std::stop_token) { self->serve(index); }));
  return stun;
}

FakeStun::FakeStun(Private, StunOptions options, std::array<std::shared_ptr<base::net::UdpSocket>, 4> sockets)
    : options_(std::move(options)), guard_(options_.alsoAllowed), sockets_(std::move(sockets)) {}

FakeStun::~FakeStun() { stop(); }

// Close comes before join, because serve() returns only once its socket is closed.
void FakeStun::stop() {
  for (auto& socket : sockets_) (void)socket->close();
  tasks_.join();
}

void FakeStun::serve(size_t index) {
  auto& socket = *sockets_[index];
  // One byte over the limit, so a longer datagram cut to the buffer still measures 549 and is
  // refused.
  std::vector<uint8_t> buffer(kMaxRequest + 1);
  for (;;) {
    auto got = socket.recvFrom(buffer);
    if (!got) {
      if (socket.isClosed()) return;
      continue;
    }
    const auto answer = answerTo(std::span<const uint8_t>(buffer.data(), got->size), got->from);
    if (!answer) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(answer->bytes.data()), answer->bytes.size());
    if (guard_.sendTo(*sockets_[static_cast<size_t>(answer->changes)], bytes, got->from)) answered_.fetch_add(1);
  }
}

}  // namespace fakestun
