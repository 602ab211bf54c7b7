/*
 * Registers the punch flags and turns their parsed values into the options of a punch side and the
 * NAT word for the relay. Flags must be registered and parsed before the conversion, which stops
 * at the first bad value with an error. Punch options come out only when a bind address was given,
 * while the NAT word is worked out either way and may need a network query.
 */
#include "fakehost/punch_flags.h"

#include <chrono>

#include "base/format.h"
#include "fakereflector/send_guard.h"
#include "punch/reflexive.h"

namespace fakehost {

namespace {

// How long --nat detect waits for the reflector (the viewer gives its own detection 5 s).
constexpr auto kNatDetectLimit = std::chrono::seconds(5);

std::string natWord(punch::NatKind kind) {
  switch (kind) {
    case punch::NatKind::SameMapping: return "cone";
    case punch::NatKind::DifferentMapping: return "symmetric";
    case punch::NatKind::NoAnswer: return "blocked";
    case punch::NatKind::Unknown: break;
  }
  return "unknown";
}

}  // namespace

// The flag set receives pointers into values, so values must stay alive until the command line has
// been parsed.
void addPunchFlags(base::FlagSet& flags, PunchFlags& values) {
  flags.stringFlag("punch-bind", &values.bind, "with --relay: answer punches from sockets on this IPv4 address");
  flags.stringFlag("punch-allow", &values.allow, "comma-separated IPs the punches may reach besides loopback");
  flags.stringFlag("punch-reflector", &values.reflector, "ip:port of the relay's reflector: offer reflexive endpoints");
  flags.stringFlag("nat", &values.nat, "NAT kind told to the relay: cone, symmetric, blocked, unknown or detect");
  flags.intFlag("punch-wide-sockets", &values.wideSockets, "sockets of the host's many-socket punch");
  flags.intFlag("punch-limit-ms", &values.punchLimitMs, "how long the host punches before it gives up");
}

base::Result<PunchSetup> punchSetupFrom(const PunchFlags& values) {
  PunchSetup setup;
  base::net::Address reflector;
  if (!values.reflector.empty()) {
    ZVN_TRY(reflector, base::net::Address::parse(values.reflector));
  }
  // Checked even without a bind address, and before the cast to size_t below, which would turn -1
  // into a huge socket count. 1 and 64 pass; 0 and 65 fail.
  if (values.wideSockets < 1 || values.wideSockets > 64 || values.punchLimitMs < 1)
    return base::fail("fakehost: --punch-wide-sockets is 1 to 64 and --punch-limit-ms positive");
  // The allow list is parsed only in this branch, so without a bind address its text has no
  // effect.
  if (!values.bind.empty()) {
    PunchOptions punches;
    ZVN_TRY(punches.bindV4, base::net::Address::parseIp(values.bind));
    ZVN_TRY(punches.alsoAllowed, fakereflector::parseAllowList(values.allow));
    punches.reflector = reflector;
    punches.wideSockets = static_cast<size_t>(values.wideSockets);
    punches.punchLimit = std::chrono::milliseconds(values.punchLimitMs);
    setup.punches = std::move(punches);
  }
  // An explicit word wins over the default. An empty flag becomes "detect" with a reflector and
  // "cone" without one, so the error below arises only when detect was asked for by name.
  const std::string nat = values.nat.empty() ? (reflector.valid() ? "detect" : "cone") : values.nat;
  if (nat == "detect") {
    if (!reflector.valid()) return base::fail("fakehost: --nat detect needs --punch-reflector");
    setup.nat = natWord(punch::DetectNATStable(reflector, kNatDetectLimit, {.quiet = [](std::string_view) {}}));
    return setup;
  }
  // "detect" has already returned, so what remains must be one of the words natWord can produce.
  if (nat != "cone" && nat != "symmetric" && nat != "blocked" && nat != "unknown")
    return base::fail(base::errorf("fakehost: unknown --nat %q", nat));
  setup.nat = nat;
  return setup;
}

}  // namespace fakehost
