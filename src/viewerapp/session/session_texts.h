// The words a session shows and sends that do not depend on its state: the connection-state
// texts, why an attempt failed, the relay's refusals, this viewer's names and the clock stamp.
// Pure functions (the two names read the environment and the host name once per process); any
// thread. Texts the user sees go through uitext::T where they are shown.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace viewerapp {

// The connection state of a session (`connState`), 0 to 6.
using connState = int;
inline constexpr connState kStateNotConnected = 0;
inline constexpr connState kStateConnecting = 1;
inline constexpr connState kStateWaitingConsent = 2;
inline constexpr connState kStateConnected = 3;
inline constexpr connState kStateDeclined = 4;
inline constexpr connState kStateError = 5;
inline constexpr connState kStateEndedByPeer = 6;

// The English text of a state ("connected"); any other value reads "not connected".
std::string_view connStateString(connState state);
// The same, translated.
std::string_view connStateText(connState state);

// What the user reads when dialling failed. For an ID the error's own text; for an address the
// refused and unreachable cases in plain words ("[::1]:9150 answered, but nothing is listening on
// port 9150 — is ZVN running on that machine?"), else the error's own text.
std::string dialFailureText(std::string_view host, int port, bool isID, const base::Error& error);

// The relay's answer as the user reads it. With a lookup error: the relay did not answer;
// without: the host is not online. The ID is shown in groups of three, three and four.
std::string relayRefusalText(std::string_view id, const base::Error* lookupError);

// The ID without blanks and "-" in groups of three, three and four ("123 456 7890") when it is
// ten digits; otherwise as given.
std::string displayID(std::string_view id);

// This viewer's name in every "viewerinfo": "user@host" from USER (else USERNAME) and the host
// name; either one alone when the other is missing. Computed once per process.
const std::string& viewerName();
// The name from the pieces (what viewerName computes).
std::string makeViewerName(std::string_view user, std::string_view hostName);

// This machine's host name trimmed, or "Viewer" when unknown (the chat name).
std::string chatDisplayName();

// Local time as "HH:MM:SS" (transfer notes).
std::string stamp(base::WallTime at);
// Local time as "HH:MM" (the session clock).
std::string hoursMinutes(base::WallTime at);

}  // namespace viewerapp
