// zvn-punchpeer: the far end of a punch as a program, for trying the viewer's punch against a
// peer on this machine.
//
//   zvn-punchpeer -listen 127.0.0.3 -mode answer
//   zvn-punchpeer -listen 127.0.0.3 -mode syn-first -targets 127.0.0.2:40001
//   zvn-punchpeer -listen 127.0.0.3 -mode birthday -sockets 24 -targets 127.0.0.2:40001,... -nonce 7
//
// Modes: answer (ACK every SYN), silent (record only), syn-first (answer, and send SYNs to the
// targets every 100 ms until its punch completes), birthday (N sockets, one exchange against the
// targets). Sends only to loopback and to the IPs of -allow (namespace ends). Prints its addresses, then runs until SIGINT or SIGTERM (birthday: until the
// exchange ends) and prints what it saw.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/text.h"
#include "punchpeer/birthday_peer.h"
#include "punchpeer/punch_peer.h"

namespace {

int usageError(const char* text) {
  std::fprintf(stderr, "zvn-punchpeer: %s\n", text);
  return 2;
}

int run(const std::vector<std::string>& args) {
  std::string listen = "127.0.0.3";
  std::string mode = "answer";
  std::string targetList;
  std::string nonce = "1";
  int sockets = 24;
  int timeoutMs = 10000;
  int winDelayMs = 0;
  bool dropWinAck = false;
  std::string allowList;
  base::FlagSet flags("zvn-punchpeer");
  flags.stringFlag("listen", &listen, "IP the peer's sockets bind (ports are free ones)");
  flags.stringFlag("mode", &mode, "answer, silent, syn-first or birthday");
  flags.stringFlag("targets", &targetList, "comma-separated endpoints to send SYNs to");
  flags.intFlag("sockets", &sockets, "birthday: number of sockets");
  flags.stringFlag("nonce", &nonce, "birthday: the nonce (decimal u64)");
  flags.intFlag("timeout-ms", &timeoutMs, "birthday: give up after this many milliseconds");
  flags.intFlag("win-delay-ms", &winDelayMs, "birthday: send the first WIN this much later");
  flags.boolFlag("drop-winack", &dropWinAck, "birthday: never answer a WIN");
  flags.stringFlag("allow", &allowList, "comma-separated IPs it may send to besides loopback (namespace ends)");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  auto bind = base::net::Address::parseIp(listen);
  if (!bind) return usageError(bind.error().text().c_str());
  auto allowed = fakereflector::parseAllowList(allowList);
  if (!allowed) return usageError(allowed.error().text().c_str());
  std::vector<base::net::Address> targets;
  for (const auto& text : base::split(targetList, ",")) {
    if (text.empty()) continue;
    auto target = base::net::Address::parse(text);
    if (!target) return usageError(target.error().text().c_str());
    targets.push_back(*target);
  }
  if (sockets < 1 || sockets > 1024 || timeoutMs < 0 || winDelayMs < 0)
    return usageError("-sockets is 1 to 1024, times are not negative");

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (mode == "birthday") {
    if (targets.empty()) return usageError("birthday needs -targets");
    char* end = nullptr;
    const unsigned long long value = std::strtoull(nonce.c_str(), &end, 10);
    if (nonce.empty() || end != nonce.c_str() + nonce.size()) return usageError("-nonce is a decimal number");
    auto peer = punchpeer::BirthdayPeer::open({.bind = *bind, .sockets = static_cast<size_t>(sockets), .alsoAllowed = *allowed});
    if (!peer) return usageError(peer.error().text().c_str());
    for (const auto& address : (*peer)->addresses()) std::printf("%s\n", address.toString().c_str());
    std::fflush(stdout);
    const auto result = (*peer)->run({.candidates = targets,
                                      .nonce = value,
                                      .dropWinAck = dropWinAck,
                                      .winDelay = std::chrono::milliseconds(winDelayMs),
                                      .timeout = std::chrono::milliseconds(timeoutMs)});
    std::printf("settled by=%s socket=%zu peer=%s wins sent=%llu received=%llu winacks sent=%llu received=%llu\n",
                result.reason.c_str(), result.socket, result.peer.toString().c_str(),
                static_cast<unsigned long long>(result.winsSent), static_cast<unsigned long long>(result.winsReceived),
                static_cast<unsigned long long>(result.winAcksSent),
                static_cast<unsigned long long>(result.winAcksReceived));
    return result.reason == "none" ? 1 : 0;
  }
  if (mode != "answer" && mode != "silent" && mode != "syn-first") return usageError("unknown -mode");
  auto peer = punchpeer::PunchPeer::start({.bind = *bind, .answerSyns = mode != "silent", .alsoAllowed = *allowed});
  if (!peer) return usageError(peer.error().text().c_str());
  std::printf("%s\n", (*peer)->address().toString().c_str());
  std::fflush(stdout);
  if (mode == "syn-first") (*peer)->sprayFirst(targets);
  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("SYN %zu, ACK %zu, other %zu\n", (*peer)->count(punch::Packet::Syn), (*peer)->count(punch::Packet::Ack),
              (*peer)->count(punch::Packet::Other));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
