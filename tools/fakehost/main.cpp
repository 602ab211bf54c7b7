// zvn-fakehost: the fake remote host as a program. It listens on 127.0.0.1, prints every log
// entry on standard output and runs until interrupted.
//
//   zvn-fakehost --port 9150 --key 246810 --consent pin:1234 --consent-delay-ms 2000 --bye-at 5
#include <csignal>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/text.h"
#include "fakehost/fake_host.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

bool applyConsent(const std::string& text, fakehost::Consent& consent) {
  if (text == "never") {
    consent.never = true;
    return true;
  }
  if (base::startsWith(text, "pin:")) {
    consent.pin = text.substr(4);
    return !consent.pin.empty();
  }
  if (text.empty()) return false;
  consent.answer = text;
  return true;
}

bool applyHandshake(const std::string& text, fakehost::HandshakeFault& fault) {
  using fakehost::HandshakeFault;
  if (text == "normal") fault = HandshakeFault::None;
  else if (text == "silent") fault = HandshakeFault::Silent;
  else if (text == "wrong-kind") fault = HandshakeFault::WrongKind;
  else if (text == "one-byte") fault = HandshakeFault::OneByte;
  else if (text == "wrong-channel") fault = HandshakeFault::WrongChannel;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fakehost::Options options;
  int port = 9150;
  std::string consent = "accepted";
  std::string handshake = "normal";
  int delayMs = 0;
  base::FlagSet flags("zvn-fakehost");
  flags.intFlag("port", &port, "port to listen on at 127.0.0.1 (0 picks one)");
  flags.stringFlag("key", &options.key, "the shared end-to-end key text (default: the built-in key)");
  flags.stringFlag("id", &options.identity.id, "device ID reported by /healthz");
  flags.stringFlag("resume", &options.script.consent.resume, "resume token given with \"accepted\"");
  flags.stringFlag("consent", &consent, "accepted, declined, busy, timeout, kicked, stopped, never, or pin:<PIN>");
  flags.intFlag("consent-delay-ms", &delayMs, "answer \"pending\" first and the consent after this many ms");
  flags.intFlag("close-at", &options.script.drops.closeAtMessage, "cut the connection at this message (0: never)");
  flags.intFlag("stall-at", &options.script.drops.stallAtMessage, "go silent at this message (0: never)");
  flags.intFlag("bye-at", &options.script.drops.byeAtMessage, "say \"bye\" and close at this message (0: never)");
  flags.stringFlag("bye-text", &options.script.drops.byeText, "the reason sent with \"bye\"");
  flags.stringFlag("handshake", &handshake, "normal, silent, wrong-kind, one-byte or wrong-channel");
  flags.stringFlag("refuse", &options.script.refuse, "refuse /stream with HTTP 403 and this text");

  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto outcome = flags.parse(args);
  if (outcome.kind == base::FlagSet::Outcome::Kind::Help) {
    std::cout << flags.usage();
    return 0;
  }
  if (outcome.kind == base::FlagSet::Outcome::Kind::Failed || port < 0 || port > 65535 || delayMs < 0 ||
      !applyConsent(consent, options.script.consent) || !applyHandshake(handshake, options.script.handshake)) {
    if (!outcome.error.empty()) std::cerr << outcome.error << "\n";
    else std::cerr << "zvn-fakehost: bad value\n";
    std::cerr << flags.usage();
    return 2;
  }
  options.port = static_cast<uint16_t>(port);
  options.script.consent.delay = std::chrono::milliseconds(delayMs);
  base::SteadyTime origin = base::systemClock().now();
  options.onLog = [&origin](const fakehost::LogEntry& entry) {
    std::printf("%s\n", fakehost::describe(entry, origin).c_str());
    std::fflush(stdout);
  };

  auto host = fakehost::FakeHost::start(options);
  if (!host) {
    std::cerr << "zvn-fakehost: " << host.error().text() << "\n";
    return 1;
  }
  std::printf("zvn-fakehost listening on %s\n", (*host)->url("/stream").c_str());
  std::fflush(stdout);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (gStop == 0) base::systemClock().sleepFor(std::chrono::milliseconds(100));
  (*host)->stop();
  return 0;
}
