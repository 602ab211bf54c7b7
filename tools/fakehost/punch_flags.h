// The command-line flags of the host's punch side (punch_side.h) and of what it tells the relay
// about its router, so that zvn-fakehost can be reached over punched paths from another network
// namespace:
//
//   zvn-fakehost --id 1234567890 --relay ws://192.0.2.1:9151/ws --punch-bind 10.0.2.2
//       --punch-reflector 192.0.2.1:9153 --punch-allow 198.51.100.2
//
// Without --punch-bind the host answers no punch (as before). --nat names the host's NAT kind in
// the relay's lookups: cone, symmetric, blocked, unknown, or detect (classify through the
// reflector, as the host program does; the default once a reflector is given, else cone).
#pragma once

#include <optional>
#include <string>

#include "base/flags.h"
#include "base/result.h"
#include "fakehost/punch_side.h"

namespace fakehost {

struct PunchFlags {
  std::string bind;       // IPv4 address of the punch sockets; empty: no punch side
  std::string allow;      // comma-separated IPs the punches may reach besides loopback
  std::string reflector;  // ip:port of the relay's reflector
  std::string nat;        // see above; empty: detect with a reflector, else cone
  int wideSockets = 4;
  int punchLimitMs = 10000;
};

void addPunchFlags(base::FlagSet& flags, PunchFlags& values);

struct PunchSetup {
  std::optional<PunchOptions> punches;  // none without --punch-bind
  std::string nat;                      // the kind the relay reports
};

// Parses the flags and, for --nat detect, asks the reflector (a few seconds at most).
base::Result<PunchSetup> punchSetupFrom(const PunchFlags& values);

}  // namespace fakehost
