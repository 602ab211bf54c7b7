// The words a session shows and sends that do not depend on its state: the connection-state
// texts, why an attempt failed or a link ended, the relay's refusals, this viewer's names and the
// clock stamp. Pure functions (the two names read the environment and the host name once per
// process); any thread. Texts the user sees go through uitext::T where they are shown.
//
// A failed dial's cause is told by the sentinel its error wraps, never by its text. Each known
// cause reads as one sentence of the session translation table; the error itself (a resolver's
// "lookup x: no such host") goes to the session log. A drop shows its error's own text.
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

// [SECTION] Failures in words

// Known causes of a failed dial.
inline constexpr std::string_view kNoSuchHostText = "No computer is known by that name.";
inline constexpr std::string_view kBadAddressText =
    "That is not an address — type a ten-digit ID, or a LAN address such as 192.168.1.20.";
inline constexpr std::string_view kNoSessionThereText =
    "That address answered, but did not open a session — check the address and the port.";
inline constexpr std::string_view kClosedBeforeSessionText =
    "That computer closed the connection before the session could start.";
inline constexpr std::string_view kRelayUnreachableText =
    "The relay could not be reached — check this computer's internet connection, or type the address of a computer "
    "on your own network.";
inline constexpr std::string_view kRelayRefusedText = "The relay refused this connection — open Details for its reason.";
inline constexpr std::string_view kRelayHostBusyText =
    "That computer already has as many viewers as it takes — try again later.";
inline constexpr std::string_view kRelayTooSlowText =
    "That computer did not answer through the relay in time — try again in a moment.";
// The detail of a drop without an error text.
inline constexpr std::string_view kDroppedText = "disconnected";

// What the user reads when dialling failed. For an address: the refused and unreachable cases
// with the address in them ("[::1]:9150 answered, but nothing is listening on port 9150 — is ZVN
// running on that machine?"); for either target the known causes above (a name nobody knows, no
// address, an answer that opened no session, the relay's refusals); a host's own refusal words as
// the host gave them; any other error's own text.
std::string dialFailureText(std::string_view host, int port, bool isID, const base::Error& error);

// The state text of a link that dropped: the error's own text, made fit to show, or
// "disconnected" when it has none.
std::string dropText(const base::Error& error);

// The session-log line that says why the key exchange failed, in words: the keys did not match,
// the host took no part in it, it ran out of time, the host hung up; else the error itself.
std::string handshakeFailureReason(const base::Error& error);

// The relay's answer as the user reads it. With a lookup error: the relay did not answer;
// without: the host is not online. The ID is shown in groups of three, three and four.
std::string relayRefusalText(std::string_view id, const base::Error* lookupError);

// A peer's own words as the session keeps them (a refusal's body, the reason of a host's
// goodbye): cut to at most `limit` bytes on a character boundary, blanks around them trimmed.
std::string peerWords(std::string_view text, size_t limit);

// The ID without blanks and "-" in groups of three, three and four ("123 456 7890") when it is
// ten digits; otherwise as given.
std::string displayID(std::string_view id);

// [SECTION] Texts from the host

// A short text from the host (its name, platform, version, an access or status line, a note for
// the log) as the session keeps it: fit to show, at most kMaxHostLabelBytes with "…" where it
// was cut (base::shownText).
inline constexpr size_t kMaxHostLabelBytes = 1024;
std::string hostLabel(std::string_view text);
// A host's folder as the session keeps it to show (the folder a role limits files to): the
// same, but a longer one keeps its end, whose last names are what is shown, with "…" in front
// (base::shownTextEnd).
std::string hostFolderLabel(std::string_view path);

// [SECTION] Names and stamps

// This viewer's name in every kViewerInfo: "user@host" from USER (else USERNAME) and the host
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
