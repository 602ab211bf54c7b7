// The two kinds of session target and the keys that name one target across sessions.
//
// A device ID is ten ASCII digits, typed with or without blanks ("123 456 7890"); the relay
// reads it without the blanks. Anything else is a network address (host and port). Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

// Ten ASCII digits once trimmed and without blanks (the relay's rule).
bool isDeviceID(std::string_view text);

// The key under which windows find a session that is already open: "id:" and the ten digits for
// a device ID, else "addr:", the trimmed host in lower case, ":" and the port. "" for a blank host.
std::string liveTargetKey(std::string_view host, int port);

}  // namespace viewerapp
