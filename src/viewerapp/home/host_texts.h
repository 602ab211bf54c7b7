// The words of the host pages (Share this device, Settings) that are built from the local host
// program's records: the host's own texts made fit to show, the sessions card's title and
// details, the byte counters, the status line's items, the failed-PIN line, a chat header and the
// generated-key line. Pure functions of their arguments (local time through the C library); the
// results are English or the host's words, translated by the page when drawn.
//
// Thread: any.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

// [SECTION] The host's own texts

// Caps on what one host text may show (bytes, cut on a character boundary). The host program is
// local but not trusted to be well-behaved: a status of megabytes must not reach the text shaper.
inline constexpr size_t kHostIDBytes = 64;
inline constexpr size_t kHostNameBytes = 128;       // computer, viewer and chat names
inline constexpr size_t kHostLineBytes = 512;       // verdict, reason, warning, relay line, transport
inline constexpr size_t kHostChatTextBytes = 2000;  // one chat message
inline constexpr size_t kHostWarningsShown = 8;     // warnings beyond these are not drawn

// The text cut to maxBytes and made plain: control characters and direction marks dropped, line
// breaks turned into blanks (base::printableText).
std::string hostText(std::string_view text, size_t maxBytes);

// [SECTION] Sessions card

struct sessionSummary {
  std::string title;                 // "Ann has full control", "Somebody is viewing the screen"
  bool inControl = false;            // the error tint; otherwise brand amber
  std::vector<std::string> details;  // joined by " · " under the title
};
// From the host's order of sessions (only the first one speaks) and its status, at `now`.
sessionSummary summarizeSessions(const std::vector<zvnHostSession>& sessions, const zvnHostStatus& host,
                                 base::WallTime now);

// "2.0 MB sent · direct 1.0 MB · relay 0 B": what went up, and by which path when the host counts
// paths.
std::string dataDetail(const zvnHostStatus& host);

// [SECTION] Status line

struct shareStatusItems {
  std::string status;       // the verdict's text, or "Online — ready for support"
  bool bad = false;         // the status in the error colour, else in rail success
  std::vector<std::string> facts;  // the muted items after it, in order
};
// The status item and the facts: this computer's name, the path policy, how the host starts, the
// relay's use today.
shareStatusItems shareStatus(std::string_view state, std::string_view text, const zvnHostStatus& host,
                             const zvnServiceStatus& service, const zvnAutostartStatus& autostart);
// "as a service", "as a service · stopped", "after sign-in" or "only while ZVN is open".
std::string startMode(const zvnServiceStatus& service, const zvnAutostartStatus& autostart);

// [SECTION] Settings and chat

// "" for none, "1 failed PIN attempt", "N failed PIN attempts — someone is trying to guess it".
std::string failedPinText(int64_t fails);
// "You" or the writer's name, then " · HH:MM" when the message has a time.
std::string chatHeader(const zvnHostChatMessage& message);
// The generated key as the line under the key field shows it while hidden: every character but
// the group separator "-" as "•".
std::string maskedKey(std::string_view key);
// The line's remark after the key.
std::string_view generatedKeyRemark(bool copied);

}  // namespace viewerapp
