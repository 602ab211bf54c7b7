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

// The name a target's stored entries are filed under (its end-to-end key, grant token, name in the
// recent-host book, place among the home's recent computers): the host part, with the port joined
// on ("10.0.0.5:9151", "[fe80::1]:9151") when the target names a port other than the default one.
// So two hosts behind one address never share an entry, while entries filed under the address
// alone (as every entry was before ports counted) stay the default port's. A device ID names its
// own entries, whatever port is written after it; an empty host names nothing ("").
std::string targetEntryName(std::string_view target);
std::string targetEntryName(std::string_view host, int port);

}  // namespace viewerapp
