// base::net::Address: an IP address and port (IPv4 or IPv6 with its zone), as the socket calls
// take it, with the text forms of Go's net package.
//
//   Address::parse("1.2.3.4:80"), Address::parse("[::1]:9150")   // literals only, no look-up
//   address.toString()                                            // "[::1]:9150"
//   splitHostPort("[fe80::1%eth0]:80") -> {"fe80::1%eth0", "80"}
//
// Values are plain data: copy them freely between threads. Name look-up is in resolve.h.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base::net {

enum class Family { Unspecified, IPv4, IPv6 };

class Address {
 public:
  // No address: family() is Unspecified and toString() is "<nil>".
  Address();

  // "1.2.3.4:80", "[::1]:9150", "[fe80::1%eth0]:80". The host must be an IP literal; an empty
  // port means 0. Errors wrap kErrMissingPort, kErrTooManyColons, kErrInvalidPort or
  // kErrInvalidAddress.
  static Result<Address> parse(std::string_view hostPort);
  // "1.2.3.4", "::1", "fe80::1%eth0" (no brackets, no port).
  static Result<Address> parseIp(std::string_view ip, uint16_t port = 0);
  // From a socket call's address; an unknown family or short length gives no address.
  static Address fromSockaddr(const sockaddr* address, socklen_t length);
  // From 4 or 16 address bytes in network order; any other size gives no address.
  static Address fromBytes(std::span<const uint8_t> ip, uint16_t port, uint32_t scopeId = 0);
  // 0.0.0.0 or ::, and 127.0.0.1 or ::1.
  static Address any(Family family, uint16_t port = 0);
  static Address loopback(Family family, uint16_t port = 0);

  Family family() const { return family_; }
  bool valid() const { return family_ != Family::Unspecified; }
  // The socket-call form; nullptr and 0 for no address.
  const sockaddr* raw() const;
  socklen_t rawLength() const;

  // "1.2.3.4", "::1", "fe80::1%eth0"; "" for no address.
  std::string ip() const;
  uint16_t port() const;
  // The IPv6 zone (interface index); 0 for IPv4 or no zone.
  uint32_t scopeId() const;
  // 4 or 16 bytes in network order (empty for no address).
  std::span<const uint8_t> ipBytes() const;
  Address withPort(uint16_t port) const;
  // Go's JoinHostPort of ip() and port(): "1.2.3.4:80", "[::1]:9150".
  std::string toString() const;

  // These look through an IPv4-mapped IPv6 address to its IPv4 address, as Go does.
  bool isLoopback() const;     // 127.0.0.0/8, ::1
  bool isPrivate() const;      // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool isLinkLocal() const;    // unicast: 169.254/16, fe80::/10
  bool isUnspecified() const;  // 0.0.0.0, ::
  bool isMulticast() const;    // 224/4, ff00::/8
  bool isIPv4Mapped() const;   // ::ffff:a.b.c.d

  // ::ffff:a.b.c.d becomes a.b.c.d (same port); anything else is returned unchanged.
  Address unmapped() const;
  // a.b.c.d becomes ::ffff:a.b.c.d (for a dual-stack IPv6 socket); anything else unchanged.
  Address mapped() const;
  // Same IP and zone, whatever the ports.
  bool sameIp(const Address& other) const;

  friend bool operator==(const Address& a, const Address& b);
  friend bool operator!=(const Address& a, const Address& b) { return !(a == b); }

 private:
  Family family_ = Family::Unspecified;
  union {
    sockaddr_in v4;
    sockaddr_in6 v6;
  } storage_;
};

// Go's JoinHostPort: brackets around a host that holds a colon.
std::string joinHostPort(std::string_view host, std::string_view port);
std::string joinHostPort(std::string_view host, uint16_t port);

// Go's SplitHostPort: "host:port", "[host]:port" or "[host%zone]:port" into host and port.
// Errors read "address <text>: missing port in address" (or too many colons, a missing ']',
// an unexpected '[' or ']') and wrap the matching sentinel where there is one.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view hostPort);

// A decimal port 0..65535; anything else is "address <text>: invalid port".
Result<uint16_t> parsePort(std::string_view text);

}  // namespace base::net

template <>
struct std::hash<base::net::Address> {
  size_t operator()(const base::net::Address& address) const noexcept;
};
