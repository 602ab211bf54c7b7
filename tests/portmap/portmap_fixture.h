// Shared pieces of the port-mapping tests: a Mapper aimed at fake routers on loopback, with the
// test address policy and short timings, and a few names the tests share.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "base/net/address.h"
#include "fakegateway/fake_gateway.h"
#include "portmap/portmap.h"

namespace portmap_test {

using namespace std::chrono_literals;

// Long enough for loopback answers on a loaded machine, short enough to keep the tests quick.
inline constexpr auto kTestSearch = 400ms;
inline constexpr auto kTestGatewayRead = 150ms;
inline constexpr auto kTestHttp = 3s;

// Targets: the SSDP responder (or none: a port nobody listens on) and one gateway (or none).
inline portmap::Options loopbackOptions(std::optional<base::net::Address> ssdp,
                                        std::optional<base::net::Address> gateway = std::nullopt) {
  portmap::Options options;
  options.targets.ssdpGroup = ssdp.value_or(base::net::Address::loopback(base::net::Family::IPv4, 9));
  options.targets.policy = portmap::AddressPolicy::AdmitLoopbackForTests;
  if (gateway) {
    options.targets.gatewayPort = gateway->port();
    options.targets.gateways = [ip = gateway->withPort(0)] { return std::vector<base::net::Address>{ip}; };
  } else {
    options.targets.gateways = [] { return std::vector<base::net::Address>{}; };
  }
  options.timing.search = kTestSearch;
  options.timing.description = kTestHttp;
  options.timing.soap = kTestHttp;
  options.timing.gatewayRead = kTestGatewayRead;
  return options;
}

inline base::net::Address ip(const char* text) { return base::net::Address::parseIp(text).value(); }

}  // namespace portmap_test
