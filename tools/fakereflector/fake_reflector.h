// FakeReflector: the relay's UDP reflector on two neighbouring ports P and P + 1. It answers the
// probe "QVRPUNCH?" with "QVRPUNCH " and the source it saw ("ip:port"), and its modes emulate
// the routers DetectNAT tells apart.
//
//   auto reflector = FakeReflector::start({.mode = ReflectorMode::MappingPerDestination});
//   punch::DetectNATStable((*reflector)->address(), 1s);   // NatKind::DifferentMapping
//
// | mode                      | port P                  | port P + 1                          |
// | SameMapping               | the seen source         | the seen source                     |
// | MappingPerDestination     | the seen source         | another port for the same source    |
// | SecondPortSilent          | the seen source         | nothing                             |
// | Silent                    | nothing                 | nothing                             |
// | BadText                   | "QVRPUNCH nonsense"     | "QVRPUNCH nonsense"                 |
// | AnswerFromOtherPort       | from a third port only  | from a third port only              |
// | DifferentFirstSourceOnly  | the seen source         | another port for the first source   |
//                                                        that asks, the seen one for the others
//
// Threads: one reader per socket. mutex_ guards the counters and the first source.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/net/udp.h"
#include "base/result.h"
#include "base/task.h"
#include "fakereflector/send_guard.h"

namespace fakereflector {

enum class ReflectorMode {
  SameMapping,
  MappingPerDestination,
  SecondPortSilent,
  Silent,
  BadText,
  AnswerFromOtherPort,
  DifferentFirstSourceOnly,
};

struct ReflectorOptions {
  // The IP to serve on; with port 0 a free pair of ports is found, else P and P + 1.
  base::net::Address bind = base::net::Address::parseIp("127.0.0.4").value();
  ReflectorMode mode = ReflectorMode::SameMapping;
  bool lineEnd = false;                  // "\r\n" after the address
  std::optional<std::string> fixedText;  // answered after "QVRPUNCH " in place of the seen source
  std::vector<base::net::Address> alsoAllowed;  // targets beyond loopback (namespace ends)
};

class FakeReflector {
  struct Private {};

 public:
  static base::Result<std::unique_ptr<FakeReflector>> start(ReflectorOptions options);
  FakeReflector(Private, ReflectorOptions options, std::array<std::shared_ptr<base::net::UdpSocket>, 3> sockets);
  ~FakeReflector();

  // Port P, the reflector address the viewer is given.
  base::net::Address address() const { return sockets_[0]->localAddress(); }
  base::net::Address secondAddress() const { return sockets_[1]->localAddress(); }
  // The third port AnswerFromOtherPort answers from.
  base::net::Address otherAddress() const { return sockets_[2]->localAddress(); }

  // Probes received on port P (0) or P + 1 (1), and answers sent for them.
  uint64_t probes(int port) const { return probes_[port].load(); }
  uint64_t answers(int port) const { return answers_[port].load(); }

  void stop();

 private:
  void serve(int port);
  std::optional<std::string> answerFor(int port, const base::net::Address& from);

  const ReflectorOptions options_;
  const SendGuard guard_;
  std::array<std::shared_ptr<base::net::UdpSocket>, 3> sockets_;
  std::array<std::atomic<uint64_t>, 2> probes_{};
  std::array<std::atomic<uint64_t>, 2> answers_{};
  std::mutex mutex_;                               // guards firstSource_
  std::optional<base::net::Address> firstSource_;  // DifferentFirstSourceOnly
  base::TaskGroup tasks_;
};

}  // namespace fakereflector
