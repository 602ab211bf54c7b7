/*
 * Turns states, errors, IDs and names into the words a user or a peer reads. The failure texts
 * test an error against known sentinels in a fixed order and fall back on its own text, passed
 * through printableText. relayRefusalText also words the offline case of dialFailureText, with the
 * number shaped by displayID. Between calls only the name built by viewerName is kept.
 */
#include "viewerapp/session/session_texts.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/errors.h"
#include "uitext/uitext.h"
#include "viewerapp/session/dial.h"
#include "viewerapp/session/link_handshake.h"
#include "ws/errors.h"

namespace viewerapp {
namespace {

// Indexed by connState, so the order must follow the constants 0 to 6; a new state needs its text
// at the same position.
constexpr std::array<std::string_view, 7> kStateTexts{
    "not connected",
    "connecting…",
    "waiting for the user to accept…",
    "connected",
    "declined by the user",
    "connection error",
    "the other side ended this session",
};

constexpr std::string_view kReachByAddress = " A machine on your own network can still be reached by typing its address.";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string hostName() {
  // The last byte is held back from gethostname and stays zero, so the text is terminated even
  // when a long name is cut.
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return "";
  return std::string(buffer);
}

bool isAny(const base::Error& error, std::initializer_list<const base::Error*> causes) {
  for (const base::Error* cause : causes) {
    if (error.is(*cause)) return true;
  }
  return false;
}

// The other end hung up: a clean end of the stream, a close frame, or a reset.
bool hungUp(const base::Error& error) {
  return isAny(error, {&base::kEOF, &base::net::kErrUnexpectedEOF, &ws::kErrPeerClosed, &base::kConnectionReset,
                       &base::kBrokenPipe});
}

std::tm localTime(base::WallTime at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  // localtime_r fills the caller's own struct; localtime would share one buffer between threads.
  localtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

std::string_view connStateString(connState state) {
  // Both ends are checked before the cast below, where -1 would turn into a huge index.
  if (state < 0 || state >= static_cast<connState>(kStateTexts.size())) return kStateTexts[0];
  return kStateTexts[static_cast<size_t>(state)];
}

std::string_view connStateText(connState state) { return uitext::T(connStateString(state)); }

std::string dialFailureText(std::string_view host, int port, bool isID, const base::Error& error) {
  // The first match wins, so an error that wraps several sentinels is worded by the topmost one.
  if (error.is(kHostRefused)) return base::printableText(error.text());  // the host's own words
  if (error.is(kBadAddress)) return std::string(kBadAddressText);
  if (error.is(base::net::kErrNoSuchHost)) return std::string(kNoSuchHostText);
  if (error.is(kNoSessionThere)) return std::string(kNoSessionThereText);
  // The relay causes count only for an ID. A timeout is worded in both branches, but only the
  // address branch names the machine.
  if (isID) {
    if (error.is(kRelayUnreachable)) return std::string(kRelayUnreachableText);
    if (error.is(kRelayRefused)) return std::string(kRelayRefusedText);
    if (error.is(kRelayHostOffline)) return relayRefusalText(host, nullptr);
    if (error.is(kRelayHostBusy)) return std::string(kRelayHostBusyText);
    if (error.is(base::net::kErrTimeout)) return std::string(kRelayTooSlowText);
  } else {
    // A colon in the host means an IPv6 literal, which needs brackets to set the port apart: "::1"
    // with 9150 gives "[::1]:9150".
    const std::string address = host.find(':') != std::string_view::npos ? base::format("[%s]:%d", host, port)
                                                                          : base::format("%s:%d", host, port);
    if (error.is(base::kConnectionRefused))
      return base::format("%s answered, but nothing is listening on port %d — is ZVN running on that machine?",
                          address, port);
    if (isAny(error, {&base::net::kErrTimeout, &base::kHostUnreachable, &base::kNetworkUnreachable}))
      return address + " did not answer — check the machine is on and the address is right.";
  }
  // Reached by both kinds of target once no cause above has matched.
  if (hungUp(error)) return std::string(kClosedBeforeSessionText);
  return base::printableText(error.text());
}

std::string dropText(const base::Error& error) {
  if (error.text().empty()) return std::string(kDroppedText);
  return base::printableText(error.text());
}

std::string handshakeFailureReason(const base::Error& error) {
  if (error.is(e2e::kConfirmationFailed))
    return "the end-to-end keys did not match — this viewer and that computer use different keys";
  if (isAny(error, {&kMalformedHandshake, &kUnexpectedHandshake, &e2e::kInvalidPeerPoint}))
    return "that computer did not take part in the key exchange as a ZVN host does — it may not support encryption";
  if (error.is(base::net::kErrTimeout)) return "that computer did not finish the key exchange in time";
  if (hungUp(error)) return "that computer closed the connection during the key exchange";
  return "the key exchange failed: " + base::printableText(error.text());
}

std::string peerWords(std::string_view text, size_t limit) {
  // The limit counts the raw bytes, and utf8Floor keeps the cut from splitting a character.
  // Trimming comes last, so blanks left at the cut go too.
  const std::string shown = base::printableText(text.substr(0, base::utf8Floor(text, limit)));
  return std::string(base::trimSpace(shown));
}

std::string displayID(std::string_view id) {
  std::string digits;
  for (const char c : id) {
    if (c != ' ' && c != '-') digits += c;
  }
  const bool tenDigits =
      digits.size() == 10 && digits.find_first_not_of("0123456789") == std::string::npos;
  // "123-456-7890" has ten digits left and becomes "123 456 7890"; with a letter or an eleventh
  // digit the ID comes back with its own separators.
  if (!tenDigits) return std::string(id);
  return digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6);
}

// Only whether lookupError is null matters here; its text is not shown.
std::string relayRefusalText(std::string_view id, const base::Error* lookupError) {
  const std::string shown = displayID(id);
  if (lookupError != nullptr)
    return "The relay did not answer, so " + shown + " cannot be reached by its number." + std::string(kReachByAddress);
  return "Host " + shown + " is not reachable through the relay right now. Check that it is running." +
         std::string(kReachByAddress);
}

std::string hostLabel(std::string_view text) { return base::shownText(text, kMaxHostLabelBytes); }

std::string hostFolderLabel(std::string_view path) { return base::shownTextEnd(path, kMaxHostLabelBytes); }

std::string makeViewerName(std::string_view user, std::string_view host) {
  if (!user.empty() && !host.empty()) return std::string(user) + "@" + std::string(host);
  if (!host.empty()) return std::string(host);
  // With both pieces empty the name is empty too.
  return std::string(user);
}

const std::string& viewerName() {
  // The static is initialised once even when threads race, so the reference stays valid and later
  // changes to the environment are not seen.
  static const std::string name = [] {
    std::string user = environment("USER");
    if (user.empty()) user = environment("USERNAME");
    return makeViewerName(user, hostName());
  }();
  return name;
}

// Unlike viewerName, this asks for the host name on each call.
std::string chatDisplayName() {
  const std::string name(base::trimSpace(hostName()));
  return name.empty() ? "Viewer" : name;
}

std::string stamp(base::WallTime at) {
  const std::tm parts = localTime(at);
  return base::format("%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::string hoursMinutes(base::WallTime at) {
  const std::tm parts = localTime(at);
  return base::format("%02d:%02d", parts.tm_hour, parts.tm_min);
}

}  // namespace viewerapp
