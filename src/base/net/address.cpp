/*
 * Converts IP addresses and ports between text, raw bytes and the sockaddr forms that socket calls
 * take, and classifies them by range. Text enters through splitHostPort and parsePort, then
 * parseIp, which fills the storage. The family tag decides which union member is live, so the
 * accessors check it before touching storage. Ports stay in network order inside and are swapped
 * at the edges. The range tests first reduce an IPv4-mapped address to plain IPv4, while equality
 * and the hash do not.
 */
#include "base/net/address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include "base/format.h"
#include "base/net/errors.h"

namespace base::net {

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Rejecting empty text matters to both callers, since std::stoul throws when given no digits.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The zone of "fe80::1%eth0": an interface name or a decimal index.
Result<uint32_t> parseZone(std::string_view zone, std::string_view whole) {
  if (zone.empty()) return fail(errorf("address %s: %w", whole, kErrInvalidAddress));
  // Nine digits reach at most 999999999, which fits uint32_t; a longer run of digits is tried as
  // an interface name instead.
  if (allDigits(zone) && zone.size() <= 9) return static_cast<uint32_t>(std::stoul(std::string(zone)));
  const unsigned index = ::if_nametoindex(std::string(zone).c_str());
  if (index == 0) return fail(errorf("address %s: %w", whole, kErrInvalidAddress));
  return static_cast<uint32_t>(index);
}

}  // namespace

// Clears the whole union, because the factories set only the fields they know and the rest is
// handed to socket calls as it stands.
Address::Address() { std::memset(&storage_, 0, sizeof storage_); }

Result<Address> Address::parseIp(std::string_view ip, uint16_t port) {
  // inet_pton wants a terminated string; IP texts are short, anything longer is not one.
  constexpr size_t kMaxIpText = 64;
  if (ip.empty() || ip.size() > kMaxIpText || ip.find('\0') != std::string_view::npos) {
    return fail(errorf("address %s: %w", ip, kErrInvalidAddress));
  }
  Address address;
  if (ip.find(':') == std::string_view::npos) {
    if (::inet_pton(AF_INET, std::string(ip).c_str(), &address.storage_.v4.sin_addr) != 1) {
      return fail(errorf("address %s: %w", ip, kErrInvalidAddress));
    }
    address.family_ = Family::IPv4;
    address.storage_.v4.sin_family = AF_INET;
    address.storage_.v4.sin_port = htons(port);
    return address;
  }
  std::string_view bare = ip;
  uint32_t scope = 0;
  if (const auto percent = ip.find('%'); percent != std::string_view::npos) {
    // inet_pton does not accept a zone, so it is cut off here and stored separately as the scope
    // id.
    bare = ip.substr(0, percent);
    ZVN_TRY(scope, parseZone(ip.substr(percent + 1), ip));
  }
  if (::inet_pton(AF_INET6, std::string(bare).c_str(), &address.storage_.v6.sin6_addr) != 1) {
    return fail(errorf("address %s: %w", ip, kErrInvalidAddress));
  }
  address.family_ = Family::IPv6;
  address.storage_.v6.sin6_family = AF_INET6;
  address.storage_.v6.sin6_port = htons(port);
  address.storage_.v6.sin6_scope_id = scope;
  return address;
}

Result<Address> Address::parse(std::string_view hostPort) {
  ZVN_TRY(auto parts, splitHostPort(hostPort));
  uint16_t port = 0;
  if (!parts.second.empty()) {
    ZVN_TRY(port, parsePort(parts.second));
  }
  auto address = parseIp(parts.first, port);
  // Replaces parseIp's error so that the message quotes the full host and port text, not just the
  // host.
  if (!address) return fail(errorf("address %s: %w", hostPort, kErrInvalidAddress));
  return address;
}

Address Address::fromSockaddr(const sockaddr* raw, socklen_t length) {
  Address address;
  if (raw == nullptr) return address;
  // The length must cover the whole structure before it is copied; otherwise the result keeps its
  // Unspecified family.
  if (raw->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&address.storage_.v4, raw, sizeof(sockaddr_in));
    address.family_ = Family::IPv4;
  } else if (raw->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&address.storage_.v6, raw, sizeof(sockaddr_in6));
    // raw() passes the storage on to socket calls, so a flow label taken from a received address
    // would otherwise be sent back out.
    address.storage_.v6.sin6_flowinfo = 0;
    address.family_ = Family::IPv6;
  }
  return address;
}

// The size of `ip` picks the family, and scopeId is ignored for four bytes.
Address Address::fromBytes(std::span<const uint8_t> ip, uint16_t port, uint32_t scopeId) {
  Address address;
  if (ip.size() == 4) {
    address.family_ = Family::IPv4;
    address.storage_.v4.sin_family = AF_INET;
    address.storage_.v4.sin_port = htons(port);
    std::memcpy(&address.storage_.v4.sin_addr, ip.data(), 4);
  } else if (ip.size() == 16) {
    address.family_ = Family::IPv6;
    address.storage_.v6.sin6_family = AF_INET6;
    address.storage_.v6.sin6_port = htons(port);
    address.storage_.v6.sin6_scope_id = scopeId;
    std::memcpy(&address.storage_.v6.sin6_addr, ip.data(), 16);
  }
  return address;
}

// Any family other than IPv6, Unspecified included, gives the IPv4 form; loopback() does the same.
Address Address::any(Family family, uint16_t port) {
  if (family == Family::IPv6) {
    const uint8_t zero[16] = {};
    return fromBytes(zero, port);
  }
  const uint8_t zero[4] = {};
  return fromBytes(zero, port);
}

Address Address::loopback(Family family, uint16_t port) {
  if (family == Family::IPv6) {
    const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return fromBytes(one, port);
  }
  const uint8_t local[4] = {127, 0, 0, 1};
  return fromBytes(local, port);
}

// The pointer refers to this object's own storage, so it must not outlive the Address. Pass it
// together with rawLength(), which gives the size for the family.
const sockaddr* Address::raw() const {
  if (!valid()) return nullptr;
  return reinterpret_cast<const sockaddr*>(&storage_);
}

socklen_t Address::rawLength() const {
  switch (family_) {
    case Family::IPv4: return sizeof(sockaddr_in);
    case Family::IPv6: return sizeof(sockaddr_in6);
    case Family::Unspecified: break;
  }
  return 0;
}

std::string Address::ip() const {
  char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
  if (family_ == Family::IPv4) {
    ::inet_ntop(AF_INET, &storage_.v4.sin_addr, text, sizeof text);
    return text;
  }
  if (family_ != Family::IPv6) return "";
  ::inet_ntop(AF_INET6, &storage_.v6.sin6_addr, text, sizeof text);
  std::string result = text;
  if (const uint32_t scope = storage_.v6.sin6_scope_id; scope != 0) {
    char name[IF_NAMESIZE] = {};
    result += '%';
    // An interface that no longer has a name is written as its number, a form parseZone also
    // accepts.
    result += ::if_indextoname(scope, name) != nullptr ? std::string(name) : std::to_string(scope);
  }
  return result;
}

uint16_t Address::port() const {
  if (family_ == Family::IPv4) return ntohs(storage_.v4.sin_port);
  if (family_ == Family::IPv6) return ntohs(storage_.v6.sin6_port);
  return 0;
}

uint32_t Address::scopeId() const { return family_ == Family::IPv6 ? storage_.v6.sin6_scope_id : 0; }

// The span views this object's storage. Calling it on a temporary, as in unmapped().ipBytes(),
// would leave it dangling, which is why the range tests keep the unmapped copy in a local.
std::span<const uint8_t> Address::ipBytes() const {
  if (family_ == Family::IPv4) return {reinterpret_cast<const uint8_t*>(&storage_.v4.sin_addr), 4};
  if (family_ == Family::IPv6) return {reinterpret_cast<const uint8_t*>(&storage_.v6.sin6_addr), 16};
  return {};
}

Address Address::withPort(uint16_t port) const {
  Address copy = *this;
  if (family_ == Family::IPv4) copy.storage_.v4.sin_port = htons(port);
  if (family_ == Family::IPv6) copy.storage_.v6.sin6_port = htons(port);
  return copy;
}

std::string Address::toString() const {
  if (!valid()) return "<nil>";
  return joinHostPort(ip(), port());
}

// The family check comes first because the comparison reads 12 bytes and an IPv4 span has only
// four.
bool Address::isIPv4Mapped() const {
  return family_ == Family::IPv6 && std::memcmp(ipBytes().data(), kMappedPrefix, sizeof kMappedPrefix) == 0;
}

Address Address::unmapped() const {
  if (!isIPv4Mapped()) return *this;
  // The last four of the 16 bytes are the IPv4 address; any zone is dropped.
  return fromBytes(ipBytes().subspan(12), port());
}

Address Address::mapped() const {
  if (family_ != Family::IPv4) return *this;
  uint8_t bytes[16];
  std::memcpy(bytes, kMappedPrefix, 12);
  std::memcpy(bytes + 12, ipBytes().data(), 4);
  return fromBytes(bytes, port());
}

bool Address::isLoopback() const {
  const Address a = unmapped();
  const auto b = a.ipBytes();
  if (a.family_ == Family::IPv4) return b[0] == 127;
  // Without an address the span is empty, so this return must come before the bytes are indexed.
  if (a.family_ != Family::IPv6) return false;
  for (size_t i = 0; i < 15; ++i) {
    if (b[i] != 0) return false;
  }
  return b[15] == 1;
}

bool Address::isPrivate() const {
  const Address a = unmapped();
  const auto b = a.ipBytes();
  if (a.family_ == Family::IPv4) {
    // The mask keeps the top four bits of the second byte: 172.31 gives 31 & 0xf0 = 16 and
    // matches, while 172.32 gives 32 and does not.
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  // Dropping the lowest bit accepts both 0xfc and 0xfd as the first byte, which is the /7 range.
  return a.family_ == Family::IPv6 && (b[0] & 0xfe) == 0xfc;
}

bool Address::isLinkLocal() const {
  const Address a = unmapped();
  const auto b = a.ipBytes();
  if (a.family_ == Family::IPv4) return b[0] == 169 && b[1] == 254;
  // Ten prefix bits are 0xfe plus the top two bits of the next byte, so fe80 to febf match and
  // fec0 does not.
  return a.family_ == Family::IPv6 && b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool Address::isUnspecified() const {
  const Address a = unmapped();
  // With no bytes to look at, the loop below would otherwise report a missing address as
  // unspecified.
  if (!a.valid()) return false;
  for (uint8_t byte : a.ipBytes()) {
    if (byte != 0) return false;
  }
  return true;
}

bool Address::isMulticast() const {
  const Address a = unmapped();
  const auto b = a.ipBytes();
  if (a.family_ == Family::IPv4) return (b[0] & 0xf0) == 0xe0;
  return a.family_ == Family::IPv6 && b[0] == 0xff;
}

bool Address::sameIp(const Address& other) const {
  if (family_ != other.family_ || scopeId() != other.scopeId()) return false;
  const auto a = ipBytes();
  const auto b = other.ipBytes();
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const Address& a, const Address& b) { return a.sameIp(b) && a.port() == b.port(); }

std::string joinHostPort(std::string_view host, std::string_view port) {
  std::string result;
  // The extra three bytes are for two brackets and the colon.
  result.reserve(host.size() + port.size() + 3);
  if (host.find(':') != std::string_view::npos) {
    result += '[';
    result += host;
    result += ']';
  } else {
    result += host;
  }
  result += ':';
  result += port;
  return result;
}

std::string joinHostPort(std::string_view host, uint16_t port) { return joinHostPort(host, std::to_string(port)); }

// Checks only the shape of the text: the host need not be an IP address, and the port may be empty
// or not a number. The results are copies, so they outlive the input.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hostPort) {
  const auto addressError = [&](const Error& why) { return fail(errorf("address %s: %w", hostPort, why)); };
  const auto lastColon = hostPort.rfind(':');
  if (lastColon == std::string_view::npos) return addressError(kErrMissingPort);

  std::string_view host;
  size_t openSearchFrom = 0;   // no '[' may follow this position
  size_t closeSearchFrom = 0;  // no ']' may follow this position
  if (hostPort.front() == '[') {
    const auto end = hostPort.find(']');
    if (end == std::string_view::npos) return fail(errorf("address %s: missing ']' in address", hostPort));
    if (end + 1 == hostPort.size()) return addressError(kErrMissingPort);
    // The last colon must directly follow the bracket. "[::1]:80:90" has a colon there but another
    // later, so it has too many; "[::1]x:80" has none there, so its port is missing.
    if (end + 1 != lastColon) {
      if (hostPort[end + 1] == ':') return addressError(kErrTooManyColons);
      return addressError(kErrMissingPort);
    }
    host = hostPort.substr(1, end - 1);
    // Moves both searches past the enclosing pair, so only stray brackets are reported.
    openSearchFrom = 1;
    closeSearchFrom = end + 1;
  } else {
    host = hostPort.substr(0, lastColon);
    // "::1:80" splits into "::1" and "80", and the colon left in the host shows that brackets were
    // needed.
    if (host.find(':') != std::string_view::npos) return addressError(kErrTooManyColons);
  }
  if (hostPort.find('[', openSearchFrom) != std::string_view::npos) {
    return fail(errorf("address %s: unexpected '[' in address", hostPort));
  }
  if (hostPort.find(']', closeSearchFrom) != std::string_view::npos) {
    return fail(errorf("address %s: unexpected ']' in address", hostPort));
  }
  return std::pair<std::string, std::string>(std::string(host), std::string(hostPort.substr(lastColon + 1)));
}

Result<uint16_t> parsePort(std::string_view text) {
  // Up to five digits (leading zeros allowed, as Go allows them).
  size_t start = 0;
  while (start + 1 < text.size() && text[start] == '0') ++start;
  // The loop leaves at least one character, so "000" becomes "0" and "00080" becomes "80".
  const std::string_view digits = text.substr(start);
  // The five-digit cap keeps the value at 99999 or less, so std::stoul cannot overflow before the
  // range check.
  if (!allDigits(digits) || digits.size() > 5) return fail(errorf("address %s: %w", text, kErrInvalidPort));
  const unsigned long value = std::stoul(std::string(digits));
  if (value > 65535) return fail(errorf("address %s: %w", text, kErrInvalidPort));
  return static_cast<uint16_t>(value);
}

}  // namespace base::net

// Mixes the same parts that operator== compares (family, port, zone and IP bytes), so equal
// addresses hash alike. A field added to equality may be left out here, but one added only here
// would break lookups.
size_t std::hash<base::net::Address>::operator()(const base::net::Address& address) const noexcept {
  size_t hash = static_cast<size_t>(address.family()) * 1000003u ^ address.port() ^ (size_t{address.scopeId()} << 20);
  for (uint8_t byte : address.ipBytes()) hash = hash * 131 + byte;
  return hash;
}
