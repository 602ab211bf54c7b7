#include "viewerapp/home/home_fixture.h"

#include "base/net/tcp.h"

namespace viewerapp::home_testing {

uint16_t unusedLoopbackPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  if (!listener) return 9;  // the discard port: nothing listens there either
  const uint16_t port = (*listener)->localAddress().port();
  (void)(*listener)->close();
  return port;
}

}  // namespace viewerapp::home_testing
