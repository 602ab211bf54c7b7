// Session targets: a ten-digit device ID or a network address with an optional port.
//
// Part of the session engine, which opens targets; the home (recent computers, presence, the
// pre-connect probe) and the desk window use it from above. It depends on nothing of either.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace viewerapp {

// The local host program's port, and the port an address without one is dialled at.
inline constexpr int kDefaultHostPort = 9150;

// True when the text holds only ASCII digits and the space character, and exactly ten digits
// ("1234567890", "123 456 7890").
bool isZVNID(std::string_view text);

// The relay's form of a device ID: trimmed of white space, every space character removed.
std::string normalizeZVNID(std::string_view text);

// Host and port of a target. A leading "ws://", then a leading "wss://", is dropped; the rest is
// trimmed and split at the port colon ("[v6]:port" for IPv6). Text that does not split (no port,
// a bare IPv6 literal, too many colons) comes back whole with port 0, but for the brackets of an
// IPv6 literal written without a port ("[fe80::1]" gives "fe80::1"), which no dial could take. The port text reads the way
// a formatted scan reads a number: an optional sign and digits up to the first other character
// ("9200x" gives 9200); no number, or one out of range, gives 0.
std::pair<std::string, int> splitZVNTarget(std::string_view text);

// The target trimmed, with ":9150" appended when it is not empty, not a device ID and holds no ':'.
std::string withDefaultPort(std::string_view target);

}  // namespace viewerapp
