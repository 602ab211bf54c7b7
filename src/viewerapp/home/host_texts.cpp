/*
 * Turns the local host program's records into the short lines the host pages draw. The host's
 * names and lines pass through hostText, which caps and cleans them before they are tested for
 * emptiness or joined to fixed words, so a name made only of dropped characters counts as missing
 * and its fallback or omission applies. The larger builders, summarizeSessions and shareStatus,
 * collect such pieces in display order and leave out those with nothing to say. No state is kept
 * between calls, so they may come in any order.
 */
#include "viewerapp/home/host_texts.h"

#include <chrono>

#include "base/format.h"
#include "base/text.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

namespace {

constexpr std::string_view kMask = "\xE2\x80\xA2";  // •

// humanSize takes a signed count; counters past its range read as the largest it can show.
std::string sizeOf(uint64_t bytes) {
  // The bound is tested while the value is still unsigned: cast directly, a counter of 2^63 would
  // turn negative.
  constexpr uint64_t kLargest = uint64_t(INT64_MAX);
  return humanSize(int64_t(bytes > kLargest ? kLargest : bytes));
}

}  // namespace

std::string hostText(std::string_view text, size_t maxBytes) {
  // Cutting before cleaning keeps the cleaning work within maxBytes however long the text is.
  return base::printableText(text.substr(0, base::utf8Floor(text, maxBytes)));
}

sessionSummary summarizeSessions(const std::vector<zvnHostSession>& sessions, const zvnHostStatus& host,
                                 base::WallTime now) {
  sessionSummary out;
  const std::string inControl = hostText(host.InControl, kHostNameBytes);
  // Control outranks viewing: a name here settles the title whatever the session list holds, while
  // the details below still come from the first session.
  if (!inControl.empty()) {
    out.title = inControl + " has full control";
    out.inControl = true;
  } else {
    std::string name = sessions.empty() ? std::string() : hostText(sessions.front().Who, kHostNameBytes);
    // Covers both an empty list and a first session whose name is empty once cleaned.
    if (name.empty()) name = "Somebody";
    out.title = name + " is viewing the screen";
  }
  if (!sessions.empty()) {
    const zvnHostSession& first = sessions.front();
    // A hundred years stays far inside the clock's range; an older session is nonsense anyway.
    constexpr int64_t kLongestSeconds = int64_t(100) * 365 * 24 * 3600;
    // Zero and negative ages give no "since" item. At 14:30, 1800 seconds gives "since 14:00".
    if (first.Seconds > 0 && first.Seconds <= kLongestSeconds)
      out.details.push_back("since " + hoursMinutes(now - std::chrono::seconds(first.Seconds)));
    const std::string transport = hostText(first.Transport, kHostLineBytes);
    if (!transport.empty()) out.details.push_back(transport);
  }
  if (host.BytesUp != 0) out.details.push_back(dataDetail(host));
  // A single session adds no count, since the title already speaks of one.
  if (host.Viewers > 1) out.details.push_back(base::format("%d sessions", host.Viewers));
  return out;
}

std::string dataDetail(const zvnHostStatus& host) {
  std::string out = sizeOf(host.BytesUp) + " sent";
  // One non-zero path is enough to show both, so the two figures can be read against the total.
  if (host.DirectBytes != 0 || host.RelayBytes != 0)
    out += " \xC2\xB7 direct " + sizeOf(host.DirectBytes) + " \xC2\xB7 relay " + sizeOf(host.RelayBytes);
  return out;
}

std::string startMode(const zvnServiceStatus& service, const zvnAutostartStatus& autostart) {
  // An installed service decides the answer even when stopped; autostart is looked at only without
  // one.
  if (service.Installed) return service.Running ? "as a service" : "as a service \xC2\xB7 stopped";
  return autostart.Installed ? "after sign-in" : "only while ZVN is open";
}

shareStatusItems shareStatus(std::string_view state, std::string_view text, const zvnHostStatus& host,
                             const zvnServiceStatus& service, const zvnAutostartStatus& autostart) {
  shareStatusItems out;
  const std::string shown = hostText(text, kHostLineBytes);
  if (shown.empty()) {
    out.status = "Online \xE2\x80\x94 ready for support";
  } else {
    out.status = shown;
    out.bad = state == "off";
  }
  const std::string name = hostText(host.Name, kHostNameBytes);
  if (!name.empty()) out.facts.push_back(name + " \xC2\xB7 this computer");
  out.facts.push_back("direct first \xC2\xB7 relay fallback");
  out.facts.push_back("starts with the system \xC2\xB7 " + startMode(service, autostart));
  const std::string relay = hostText(host.RelayToday, kHostLineBytes);
  if (!relay.empty()) out.facts.push_back("relay today " + relay);
  return out;
}

// Negative counts read as none, and one has its own singular wording.
std::string failedPinText(int64_t fails) {
  if (fails <= 0) return "";
  if (fails == 1) return "1 failed PIN attempt";
  return base::format("%d failed PIN attempts \xE2\x80\x94 someone is trying to guess it", fails);
}

std::string chatHeader(const zvnHostChatMessage& message) {
  std::string out = message.FromHost ? "You" : hostText(message.Name, kHostNameBytes);
  // Up to the last second of year 9999: later instants do not fit the clock's nanoseconds.
  constexpr int64_t kLastShownSecond = 253402300799;
  // Zero or a negative time means the message has none, and the header is then the name alone.
  if (message.TS > 0 && message.TS <= kLastShownSecond) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(message.TS));
    out += " \xC2\xB7 " + hoursMinutes(at);
  }
  return out;
}

std::string maskedKey(std::string_view key) {
  std::string out;
  // One dot per character, not per byte: a key is ASCII, but the field takes anything.
  for (size_t i = 0; i < key.size(); ++i) {
    // The unsigned byte makes the bit test plain: "ab-é" holds five bytes, the last a continuation
    // byte, and gives "••-•".
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of a character already masked
    out += c == '-' ? std::string("-") : std::string(kMask);
  }
  return out;
}

std::string_view generatedKeyRemark(bool copied) {
  // Both remarks start with a blank, so they can follow the key directly. They are literals, so
  // the returned view stays valid after the call.
  return copied ? " \xE2\x80\x94 copied to clipboard, press Save key" : " \xE2\x80\x94 press Save key";
}

}  // namespace viewerapp
