// zvn-lanscan: finds the product's hosts on the LAN as the viewer's Connect page does, and prints
// each one as a JSON line {"id","name","ip","port","version"}, then "found N".
//
//   zvn-lanscan                                   (the machine's broadcast destinations, 1.1 s)
//   zvn-lanscan --targets 10.77.0.255:9152 --timeout-ms 500 --reply-port 0
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/text.h"
#include "viewerapp/session/discover.h"

int main(int argc, char** argv) {
  std::string targets;
  int timeoutMs = static_cast<int>(viewerapp::kLANScanTime.count());
  int replyPort = viewerapp::kDiscoveryReplyPort;
  base::FlagSet flags("zvn-lanscan");
  flags.stringFlag("targets", &targets, "comma-separated ip:port destinations (default: the broadcast targets)");
  flags.intFlag("timeout-ms", &timeoutMs, "how long answers are collected");
  flags.intFlag("reply-port", &replyPort, "the port probed from when it is free (0: any)");
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto outcome = flags.parse(args);
  // Requested help goes to stdout with status 0, while the errors below go to stderr and leave
  // stdout to the results.
  if (outcome.kind == base::FlagSet::Outcome::Kind::Help) {
    std::cout << flags.usage();
    return 0;
  }
  // The port range is checked on the int, since a cast of 65536 would give 0, which means any
  // port.
  if (outcome.kind == base::FlagSet::Outcome::Kind::Failed || timeoutMs < 0 || replyPort < 0 || replyPort > 65535) {
    if (!outcome.error.empty()) std::cerr << outcome.error << "\n";
    std::cerr << flags.usage();
    return 2;
  }

  viewerapp::discoverOptions options;
  options.replyPort = static_cast<uint16_t>(replyPort);
  // With no targets given, options.targets stays as it was built and the broadcast default
  // applies.
  if (!targets.empty()) {
    std::vector<base::net::Address> list;
    for (const std::string& text : base::split(targets, ",")) {
      auto address = base::net::Address::parse(base::trimSpace(text));
      // One malformed entry ends the run before anything is probed.
      if (!address) {
        std::cerr << "zvn-lanscan: " << address.error().text() << "\n";
        return 2;
      }
      list.push_back(*address);
    }
    // The list is captured by copy because it goes out of scope before discovery uses the
    // function.
    options.targets = [list] { return list; };
  }
  auto found = viewerapp::discoverPeersOrError(std::chrono::milliseconds(timeoutMs), options);
  if (!found) {
    std::cerr << "zvn-lanscan: " << found.error().text() << "\n";
    return 1;
  }
  for (const viewerapp::peerInfo& peer : *found) {
    // The pairs form one object, whose keys nlohmann::json keeps sorted, so ip is printed before
    // name.
    const nlohmann::json line = {
        {"id", peer.ID}, {"name", peer.Name}, {"ip", peer.IP}, {"port", peer.Port}, {"version", peer.Version}};
    // Indent -1 keeps each peer on one line. Invalid UTF-8 in a peer's text becomes U+FFFD, where
    // the default handler would throw.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  // Finding nobody is no error: it prints "found 0" and exits with 0.
  std::printf("found %zu\n", found->size());
  return 0;
}
