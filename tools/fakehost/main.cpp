// zvn-fakehost: the fake remote host as a program. It listens on 127.0.0.1, prints every log
// entry on standard output and runs until interrupted. Lines typed on standard input act on every
// live session ("help" lists them), so a person can drive a viewer by hand.
//
//   zvn-fakehost --port 9150 --key 246810 --consent pin:1234 --consent-delay-ms 2000 --bye-at 5
//   zvn-fakehost --hostinfo "Front desk" --role view:"screen only" --monitors 2 --chat "hello"
//   zvn-fakehost --hostinfo "Front desk" --hostinfo-platform windows --hostinfo-version 3.0.34
//       --role control --role-summary "Full control" --role-until "until 18:00"
//   zvn-fakehost --video h264 --video-size 1280x720 --video-fps 30   (JPEG by default; --video none)
//   zvn-fakehost --id 1234567890 --relay ws://127.0.0.1:9151/ws      (reachable by ID through a relay)
//   zvn-fakehost --id 1234567890 --relay ws://192.0.2.1:9151/ws --punch-bind 10.0.2.2
//       --punch-reflector 192.0.2.1:9153 --punch-allow 198.51.100.2   (and over punched paths; punch_flags.h)
//   zvn-fakehost --files-root /tmp/share --files-mode windows --files-faults verdict=missing,cut-at=300000
//   zvn-fakehost --lan-answers good,lying-ip,dup-id --lan-name "Front desk"   (answers LAN probes on UDP 9152)
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/text.h"
#include "fakehost/fake_host.h"
#include "fakehost/file_flags.h"
#include "fakehost/host_messages.h"
#include "fakehost/lan_responder.h"
#include "fakehost/punch_flags.h"
#include "fakehost/relay_attachment.h"
#include "fakehost/video_flags.h"

namespace {

// A volatile sig_atomic_t is a type that a signal handler may write. The handler does nothing
// else; the loop in main sees the flag and does the shutdown on the normal path.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

constexpr const char* kCommandHelp =
    "commands: chat <text> | note <text> | role control|view [reason] | monitors <count> [index] |\n"
    "          hostinfo <name> | bye [reason] | close (silent) | stall (hang, link open) | kill |\n"
    "          restart | video jpeg|h264|stop [<width>x<height>] [<fps>] |\n"
    "          flood chat|note|tiles|consent|stop | files-faults <list>|none |\n"
    "          files-calls [reset] | help\n";

// Returns false for an empty text and for "pin:" with nothing after it. "pin:1234" stores "1234"
// and leaves the answer at its default, while other text becomes the answer word as it stands.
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

// Writes the fault only for a known word; on false the caller's value is unchanged.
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

// "control", "view" or "view:<reason>", with the access chip's summary and end when given.
bool applyRole(const std::string& text, const std::string& summary, const std::string& until,
               std::vector<wire::Msg>& afterAccept) {
  // A summary or an end time without a role is refused, since there would be no role message to
  // carry it. With all three empty the call succeeds and adds nothing.
  if (text.empty()) return summary.empty() && until.empty();
  fakehost::Role role;
  role.summary = summary;
  role.until = until;
  if (text == "control") {
    role.control = true;
  } else if (text == "view" || base::startsWith(text, "view:")) {
    role.control = false;
    // "view:" is five characters long, so "view" and "view:" both leave the reason unset, while
    // "view:screen only" yields "screen only".
    if (text.size() > 5) role.text = text.substr(5);
  } else {
    return false;
  }
  afterAccept.push_back(fakehost::roleMsg(role));
  return true;
}

// The word and the rest of a command line.
std::pair<std::string, std::string> splitCommand(std::string_view line) {
  // Trimmed first, so leading blanks do not produce an empty word. Only the first space splits: "
  // chat hello there " becomes "chat" and "hello there", with the blanks inside the rest kept.
  line = base::trimSpace(line);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return {std::string(line), ""};
  return {std::string(line.substr(0, space)), std::string(base::trimSpace(line.substr(space + 1)))};
}

// Runs one typed line. Branches that act on the live sessions store how many they reached and fall
// through to the shared count line at the end; the others print their own result and return early.
void runCommand(fakehost::FakeHost& host, const std::string& line) {
  const auto [word, rest] = splitCommand(line);
  size_t reached = 0;
  // A blank line does nothing, not even print the help.
  if (word.empty()) return;
  if (word == "chat") {
    reached = host.sendAll(fakehost::chatMsg("host", rest));
  } else if (word == "note") {
    reached = host.sendAll(fakehost::noteMsg(rest));
  } else if (word == "role") {
    const auto [mode, reason] = splitCommand(rest);
    fakehost::Role role;
    // Any mode other than "view" grants control, including a bare "role" with no mode.
    role.control = mode != "view";
    role.text = reason;
    reached = host.sendAll(fakehost::roleMsg(role));
  } else if (word == "monitors") {
    const auto [count, index] = splitCommand(rest);
    // A count that is missing or not a number becomes 1, and such an index becomes 0, so "monitors
    // 3" sends three monitors with index 0.
    reached = host.sendAll(fakehost::monitorsMsg(base::parseInt(count).value_or(1), base::parseInt(index).value_or(0)));
  } else if (word == "hostinfo") {
    // The version and platform are fixed here; the values given by --hostinfo-version and
    // --hostinfo-platform apply to the message sent after "accepted".
    reached = host.sendAll(fakehost::hostinfoMsg(base::build::kVersion, "linux", rest));
  } else if (word == "bye") {
    reached = host.sayByeAll(rest.empty() ? "the host ended the session" : rest);
  } else if (word == "close") {
    reached = host.closeAllSilently();
  } else if (word == "stall") {
    reached = host.stallAll();
  } else if (word == "flood") {
    auto kind = fakehost::parseFlood(rest);
    // An unknown flood kind prints the parser's error and returns before any session is touched.
    if (!kind) {
      std::printf("%s\n", kind.error().text().c_str());
      std::fflush(stdout);
      return;
    }
    reached = host.floodAll(*kind);
  } else if (word == "files-faults" || word == "files-calls") {
    std::printf("%s\n", fakehost::runFilesCommand(host, word, rest).c_str());
    std::fflush(stdout);
    return;
  } else if (word == "video") {
    std::printf("%s\n", fakehost::runVideoCommand(host, rest).c_str());
    std::fflush(stdout);
    return;
  } else if (word == "kill") {
    host.kill();
    std::printf("killed: the port no longer answers (\"restart\" brings it back)\n");
    return;
  } else if (word == "restart") {
    auto restarted = host.restart();
    // The c_str() call belongs to the failure branch alone. Its temporary string lives until the
    // full expression ends, so printf can still read it.
    std::printf("%s\n", restarted ? "restarted" : ("restart failed: " + restarted.error().text()).c_str());
    return;
  } else {
    // Reached by "help" and by any word not matched above.
    std::printf("%s", kCommandHelp);
    return;
  }
  std::printf("%s: %zu session(s)\n", word.c_str(), reached);
  // Standard output is fully buffered when it is a pipe or a file, so without the flush a program
  // reading it would see the result late.
  std::fflush(stdout);
}

// "--tunnels": off, or how the host answers each open.
bool applyTunnels(const std::string& word, fakehost::TunnelOptions& out) {
  using fakehost::TunnelAnswer;
  // "off" returns before anything is written, leaving the tunnel options at their defaults.
  if (word == "off") return true;
  // Set before the word is checked, so a false return leaves it switched on; main exits in that
  // case and does not use the options.
  out.relay = true;
  if (word == "relay") out.answer = TunnelAnswer::Connect;
  else if (word == "refuse") out.answer = TunnelAnswer::Refuse;
  else if (word == "no-status") out.answer = TunnelAnswer::NoStatus;
  else if (word == "silent") out.answer = TunnelAnswer::Silent;
  else if (word == "claim") out.answer = TunnelAnswer::Claim;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Some flags write straight into this struct. The locals below hold values that must first be
  // converted, range-checked or combined, which happens after the parse.
  fakehost::Options options;
  int port = 9150;
  std::string consent = "accepted";
  std::string handshake = "normal";
  std::string role;
  std::string roleSummary;
  std::string roleUntil;
  std::string hostinfo;
  std::string hostPlatform = "linux";
  std::string hostVersion = base::build::kVersion;
  std::string chat;
  std::string note;
  int monitors = 0;
  int delayMs = 0;
  int upgradeDelayMs = 0;
  std::string relayURL;
  std::string flood = "none";
  std::string tunnels = "off";
  std::string lanAnswers;
  std::string lanBind = "0.0.0.0:9152";
  std::string lanName = "fake host";
  // The flag set is given the addresses of these variables and parse fills them in, so they must
  // stay alive and in place until it has run.
  base::FlagSet flags("zvn-fakehost");
  flags.intFlag("port", &port, "port to listen on at 127.0.0.1 (0 picks one)");
  flags.stringFlag("key", &options.key, "the shared end-to-end key text (default: the built-in key)");
  flags.stringFlag("id", &options.identity.id, "device ID reported by /healthz and to the relay");
  flags.stringFlag("relay", &relayURL, "stay attached to the relay at this WebSocket URL, reachable by ID");
  flags.stringFlag("resume", &options.script.consent.resume, "resume token given with \"accepted\"");
  flags.stringFlag("consent", &consent, "accepted, declined, busy, timeout, kicked, stopped, never, or pin:<PIN>");
  flags.intFlag("consent-delay-ms", &delayMs, "answer \"pending\" first and the consent after this many ms");
  flags.intFlag("upgrade-delay-ms", &upgradeDelayMs, "answer the /stream upgrade only after this many ms");
  flags.intFlag("close-at", &options.script.drops.closeAtMessage, "cut the connection at this message (0: never)");
  flags.intFlag("stall-at", &options.script.drops.stallAtMessage, "go silent at this message (0: never)");
  flags.intFlag("bye-at", &options.script.drops.byeAtMessage, "say \"bye\" and close at this message (0: never)");
  flags.stringFlag("bye-text", &options.script.drops.byeText, "the reason sent with \"bye\"");
  flags.stringFlag("handshake", &handshake, "normal, silent, wrong-kind, one-byte or wrong-channel");
  flags.stringFlag("refuse", &options.script.refuse, "refuse /stream with HTTP 403 and this text");
  flags.stringFlag("hostinfo", &hostinfo, "after \"accepted\": \"hostinfo\" with this host name");
  flags.stringFlag("hostinfo-platform", &hostPlatform, "the platform \"hostinfo\" names");
  flags.stringFlag("hostinfo-version", &hostVersion, "the version \"hostinfo\" names");
  flags.stringFlag("role", &role, "after \"accepted\": \"role\" control, view, or view:<reason>");
  flags.stringFlag("role-summary", &roleSummary, "the access summary \"role\" gives (with --role)");
  flags.stringFlag("role-until", &roleUntil, "the end of access \"role\" gives (with --role)");
  flags.intFlag("monitors", &monitors, "after \"accepted\": \"monitors\" with this count (0: not sent)");
  flags.stringFlag("chat", &chat, "after \"accepted\": a \"chat\" line from the host");
  flags.stringFlag("note", &note, "after \"accepted\": a \"note\" for the session log");
  flags.stringFlag("flood", &flood, "after \"accepted\": send chat, note, tiles or consent as fast as the link takes");
  flags.boolFlag("handover", &options.handover,
                 "several viewers: send \"viewer-list\", pass messages and control requests between them, hand over control");
  flags.stringFlag("tunnels", &tunnels, "port forwards: off, relay (dial each target), refuse, no-status, silent or claim");
  flags.stringFlag("lan-answers", &lanAnswers,
                   "answer LAN probes with these (good, lying-ip, no-id, bare, bad-json, wrong-type, oversize, dup-id)");
  flags.stringFlag("lan-bind", &lanBind, "the UDP address LAN probes are taken on");
  flags.stringFlag("lan-name", &lanName, "the name in the good LAN answer");
  fakehost::VideoFlags video;
  fakehost::addVideoFlags(flags, video);
  fakehost::FileFlags files;
  fakehost::addFileFlags(flags, files);
  fakehost::PunchFlags punchFlags;
  fakehost::addPunchFlags(flags, punchFlags);

  // Starts at argv + 1 to leave out the program's name.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto outcome = flags.parse(args);
  // Handled ahead of the value checks, so asking for help exits with 0 whatever else is on the
  // command line.
  if (outcome.kind == base::FlagSet::Outcome::Kind::Help) {
    std::cout << flags.usage() << kCommandHelp;
    return 0;
  }
  // A reference into the options, so each push below changes the script itself. The list is built
  // in a fixed order, hostinfo, role, monitors, chat, note, whatever the order of the flags.
  std::vector<wire::Msg>& afterAccept = options.script.consent.afterAccept;
  if (!hostinfo.empty()) afterAccept.push_back(fakehost::hostinfoMsg(hostVersion, hostPlatform, hostinfo));
  // The result is kept rather than acted on, so that the combined check below reports it along
  // with the other bad values.
  const bool roleOK = applyRole(role, roleSummary, roleUntil, afterAccept);
  if (monitors > 0) afterAccept.push_back(fakehost::monitorsMsg(monitors, 0));
  if (!chat.empty()) afterAccept.push_back(fakehost::chatMsg("host", chat));
  if (!note.empty()) afterAccept.push_back(fakehost::noteMsg(note));
  // The video plan, the flood kind and the file options are each copied only on success; the
  // results themselves are kept because their error texts are needed below.
  auto plan = fakehost::videoPlanFrom(video);
  if (plan) options.script.video = *plan;
  auto floodKind = fakehost::parseFlood(flood);
  if (floodKind) options.script.flood = *floodKind;
  auto fileSide = fakehost::fileOptionsFrom(files);
  if (fileSide) options.files = *fileSide;
  // The apply calls in this condition also fill in the options. The chain stops at the first
  // failure, so later ones may not run, but then the program exits; when the condition is false,
  // all of them have run.
  if (outcome.kind == base::FlagSet::Outcome::Kind::Failed || port < 0 || port > 65535 || delayMs < 0 ||
      upgradeDelayMs < 0 || monitors < 0 || !roleOK || !applyConsent(consent, options.script.consent) ||
      !applyHandshake(handshake, options.script.handshake) || !applyTunnels(tunnels, options.tunnels) || !plan ||
      !floodKind || !fileSide) {
    // The flag parser's own error comes first, then those of the video, flood and file values.
    // Ranges, role, consent, handshake and tunnels share the last, general message.
    if (!outcome.error.empty()) std::cerr << outcome.error << "\n";
    else if (!plan) std::cerr << "zvn-fakehost: " << plan.error().text() << "\n";
    else if (!floodKind) std::cerr << floodKind.error().text() << "\n";
    else if (!fileSide) std::cerr << fileSide.error().text() << "\n";
    else std::cerr << "zvn-fakehost: bad value\n";
    std::cerr << flags.usage();
    // Exit code 2 stands for a bad value on the command line, here and further down; 1 means that
    // the host, the LAN responder or the relay attachment could not start.
    return 2;
  }
  // The check above limits the port to 0..65535, so the cast loses nothing; unchecked, 65536 would
  // wrap to 0.
  options.port = static_cast<uint16_t>(port);
  options.script.consent.delay = std::chrono::milliseconds(delayMs);
  options.script.upgradeDelay = std::chrono::milliseconds(upgradeDelayMs);
  // Captured by reference in the log callback, so it must outlive the host. Being declared earlier
  // in main, it is destroyed after it.
  base::SteadyTime origin = base::systemClock().now();
  options.onLog = [&origin](const fakehost::LogEntry& entry) {
    std::printf("%s\n", fakehost::describe(entry, origin).c_str());
    // Flushed per entry so that a reader on a pipe sees each one as it is logged.
    std::fflush(stdout);
  };

  auto host = fakehost::FakeHost::start(options);
  if (!host) {
    std::cerr << "zvn-fakehost: " << host.error().text() << "\n";
    return 1;
  }
  // Printed from the running host rather than from the flag, because with --port 0 the real port
  // is known only after the start.
  std::printf("zvn-fakehost listening on %s\n", (*host)->url("/stream").c_str());
  // Stays null without --lan-answers; the reset at shutdown then does nothing.
  std::unique_ptr<fakehost::LanResponder> lan;
  if (!lanAnswers.empty()) {
    fakehost::LanResponderOptions lanOptions;
    auto answers = fakehost::parseLanAnswers(lanAnswers);
    auto bind = base::net::Address::parse(lanBind);
    // Both values are parsed before either is tested. If both are bad, the error about the answers
    // is the one printed.
    if (!answers || !bind) {
      std::cerr << "zvn-fakehost: " << (!answers ? answers.error().text() : bind.error().text()) << "\n";
      return 2;
    }
    lanOptions.answers = *answers;
    lanOptions.bind = *bind;
    // The good answer carries the same ID as the host's identity and the port the host really
    // listens on, which matters when --port 0 picked it. The version keeps the responder's
    // default.
    lanOptions.id = options.identity.id;
    lanOptions.name = lanName;
    lanOptions.port = (*host)->port();
    auto started = fakehost::LanResponder::start(lanOptions);
    if (!started) {
      std::cerr << "zvn-fakehost: lan: " << started.error().text() << "\n";
      return 1;
    }
    lan = std::move(*started);
    // The address is asked of the responder, since the bound one can differ from the flag, for
    // example when it gives port 0.
    std::printf("zvn-fakehost answering LAN probes on %s\n", lan->address().toString().c_str());
  }
  std::unique_ptr<fakehost::RelayAttachment> attachment;
  if (!relayURL.empty()) {
    // The punch flags are converted only when a relay URL is given; without one, a bad value in
    // them is not reported here.
    auto punchSetup = fakehost::punchSetupFrom(punchFlags);
    if (!punchSetup) {
      std::cerr << "zvn-fakehost: " << punchSetup.error().text() << "\n";
      return 2;
    }
    fakerelay::HostInfo info = fakehost::relayInfo(**host);
    info.nat = punchSetup->nat;
    // Across routers the relay reports the address the host's connection came from.
    if (punchSetup->punches) info.reflexive.reset();
    auto attached = fakehost::RelayAttachment::attach(**host, relayURL, info, {}, punchSetup->punches);
    if (!attached) {
      std::cerr << "zvn-fakehost: relay: " << attached.error().text() << "\n";
      return 1;
    }
    attachment = std::move(*attached);
    std::printf("zvn-fakehost attached to %s as %s (NAT %s%s)\n", relayURL.c_str(), options.identity.id.c_str(),
                info.nat.c_str(), punchSetup->punches ? ", answering punches" : "");
  }
  // The startup lines above were not flushed one by one. This pushes them out before the loop
  // begins to wait, so a script can read the address at once.
  std::fflush(stdout);

  // Installed after the startup, so until here an interrupt has its default effect and ends the
  // process directly.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Standard input is read on this thread between checks of the stop flag.
  bool input = true;
  // Holds the unfinished tail of a line between reads.
  std::string pending;
  while (gStop == 0) {
    // Once input has ended there is nothing to poll, so the loop sleeps instead and still looks at
    // the stop flag about ten times a second.
    if (!input) {
      base::systemClock().sleepFor(std::chrono::milliseconds(100));
      continue;
    }
    pollfd watch{STDIN_FILENO, POLLIN, 0};
    // Zero means that 100 ms passed without input, and a negative value includes a wait
    // interrupted by a signal. Both go back to the test of the stop flag.
    if (poll(&watch, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero is end of file, as when standard input is /dev/null. Polling on would report it ready
    // at once each time and spin the loop.
    if (got <= 0) {
      input = false;  // no more commands; keep serving until interrupted
      continue;
    }
    pending.append(buffer, static_cast<size_t>(got));
    // One read can bring several lines or part of one: "chat hi\nno" runs "chat hi" and leaves
    // "no" waiting for its end.
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      runCommand(**host, pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    // Complete lines are already gone at this point, so the 65,536-byte limit applies to the
    // unfinished one alone.
    if (pending.size() > 64 * 1024) pending.clear();  // a line that never ends is dropped
  }
  // Goes first, so that probes are no longer answered with the port of a host that is about to
  // stop. The destructor waits for the responder's thread.
  lan.reset();
  attachment.reset();  // its sessions are the host's: detach first
  (*host)->stop();
  // An interrupt or a termination signal is the normal way out of the loop, so it counts as
  // success.
  return 0;
}
