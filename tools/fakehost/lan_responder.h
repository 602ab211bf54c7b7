// The host program's side of LAN discovery: it listens for the viewer's probe "QVR1?" on UDP and
// answers each one with a scripted list of answers ("QVR1!" and a JSON object), good ones and the
// broken ones a viewer must drop. It answers only the exact 5-byte probe.
//
//   LanResponderOptions options;
//   options.answers = {LanAnswer::Good, LanAnswer::LyingIP, LanAnswer::NoID};
//   auto responder = LanResponder::start(options);   // 0.0.0.0:9152 by default
//
// Threads: one receive task of its own, ended by stop() or the destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"

namespace fakehost {

enum class LanAnswer {
  Good,         // the host's own answer (id, name, port, version)
  LyingIP,      // id kLiarID, name "liar", and an "ip" that is not where it came from
  NoID,         // a name and no "id"
  Bare,         // "QVR1!" and nothing else
  BadJSON,      // "QVR1!" and a cut JSON object
  WrongType,    // id kWrongTypeID with "port" as a text
  Oversize,     // id kOversizeID, well-formed but longer than 2,048 bytes
  DuplicateID,  // two answers with id kDuplicateID: name "dup first", then "dup second"
};

inline constexpr const char* kLiarID = "2000000002";
inline constexpr const char* kLiarClaimedIP = "203.0.113.9";
inline constexpr const char* kWrongTypeID = "3000000003";
inline constexpr const char* kOversizeID = "4000000004";
inline constexpr const char* kDuplicateID = "5000000005";

struct LanResponderOptions {
  base::net::Address bind = base::net::Address::any(base::net::Family::IPv4, 9152);
  std::vector<LanAnswer> answers{LanAnswer::Good};
  std::string id = "1234567890";
  std::string name = "fake host";
  int port = 9150;
  std::string version = "3.0.35";
};

// "good,lying-ip,no-id,bare,bad-json,wrong-type,oversize,dup-id" (any of them, in any order).
base::Result<std::vector<LanAnswer>> parseLanAnswers(const std::string& text);

// The datagrams one answer kind sends, in order.
std::vector<std::string> lanAnswerDatagrams(LanAnswer kind, const LanResponderOptions& options);

class LanResponder {
 public:
  static base::Result<std::unique_ptr<LanResponder>> start(LanResponderOptions options);
  ~LanResponder();
  LanResponder(const LanResponder&) = delete;
  LanResponder& operator=(const LanResponder&) = delete;

  void stop();
  const base::net::Address& address() const { return socket_->localAddress(); }
  // The probes answered so far.
  int probes() const { return probes_.load(); }

 private:
  LanResponder(LanResponderOptions options, std::unique_ptr<base::net::UdpSocket> socket);
  void serve();

  const LanResponderOptions options_;
  std::unique_ptr<base::net::UdpSocket> socket_;
  std::atomic<int> probes_{0};
  std::thread thread_;
};

}  // namespace fakehost
