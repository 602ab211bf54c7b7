// Name look-up: a host name or IP literal to addresses, through the system resolver
// (getaddrinfo, so /etc/hosts and the configured DNS servers apply). IP literals never reach
// the resolver. The system call cannot be cancelled: a look-up with a time limit or a stop token
// runs on a short-lived thread of its own and is abandoned (left to finish) when either fires.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/result.h"

namespace base::net {

struct ResolveOptions {
  // IPv4 or IPv6 only; Unspecified for both (in the resolver's preferred order).
  Family family = Family::Unspecified;
  // Zero means no limit of our own (the resolver's own retries still end it).
  Duration timeout{0};
  std::stop_token stop;
};

// Every address of `host` (duplicates removed), each with `port`. Errors read
// "lookup <host>: no such host" (wrapping kErrNoSuchHost), "lookup <host>: i/o timeout"
// (kErrTimeout) or "lookup <host>: operation was canceled" (kErrCanceled). A bracketed
// literal ("[::1]") and a literal with a zone are accepted.
Result<std::vector<Address>> resolve(std::string_view host, uint16_t port, Family family = Family::Unspecified);
Result<std::vector<Address>> resolve(std::string_view host, uint16_t port, const ResolveOptions& options);

}  // namespace base::net
