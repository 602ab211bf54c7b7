// The UDP reflector that belongs to a relay endpoint: the relay's own address at the reflector
// port. Callers always ask for the reflector of the plain built-in endpoint, whose host is the
// relay's fixed IPv4 address.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/net/address.h"
#include "base/result.h"

namespace relay {

// Name look-up for ReflectorAddr; the default is the system resolver (base::net::resolve).
using Resolver = std::function<base::Result<std::vector<base::net::Address>>(std::string_view host)>;

// The reflector of the endpoint URL: an IP literal host as it is (an IPv4-mapped IPv6 literal as
// its IPv4 address), a name as the first IPv4 address it resolves to (mapped forms count), each
// with the reflector port. The invalid address (valid() false) when the URL does not parse, the
// look-up fails or gives no IPv4 address; callers then give up the attempt that needed it.
base::net::Address ReflectorAddr(std::string_view url, const Resolver& resolver = {});

}  // namespace relay
