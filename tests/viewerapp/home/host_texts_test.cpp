// The words the host pages build from the local host program's records: the byte counters, the
// sessions card's title and details, the status line's items, the failed-PIN line, chat headers,
// the masked generated key, and the host's own texts made plain and capped.
#include "viewerapp/home/host_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "support/temp_dir.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

// 2026-03-04 14:30:00 UTC.
const base::WallTime kAt1430 = base::WallTime(std::chrono::seconds(1772634600));

// The arguments go in the order up, direct, relay, so bytes(500, 0, 7) means 500 bytes sent and 7
// over the relay.
zvnHostStatus bytes(uint64_t up, uint64_t direct, uint64_t relay) {
  zvnHostStatus s;
  s.BytesUp = up;
  s.DirectBytes = direct;
  s.RelayBytes = relay;
  return s;
}

zvnHostSession session(std::string who, std::string transport, int64_t seconds) {
  zvnHostSession s;
  s.Who = std::move(who);
  s.Transport = std::move(transport);
  s.Seconds = seconds;
  return s;
}

// Units step by 1024: 1536 bytes is 1.5 KB and shows as "1 KB", so kilobytes are cut to whole
// numbers, while 2097152 bytes (2 * 1024 * 1024) shows one decimal as "2.0 MB". One non-zero path
// counter is enough to bring in both paths, the other as "0 B". UINT64_MAX is held at the top of
// the signed range, about 2^63 bytes, which is 2^33 = 8589934592 GB.
TEST(HostTextsTest, DataDetailWordsTheCountersAndThePathsOnlyWhenCounted) {
  struct Case {
    zvnHostStatus host;
    const char* want;
  } cases[] = {
      {bytes(1536, 0, 0), "1 KB sent"},
      {bytes(2097152, 1048576, 0), "2.0 MB sent \u00b7 direct 1.0 MB \u00b7 relay 0 B"},
      {bytes(500, 0, 7), "500 B sent \u00b7 direct 0 B \u00b7 relay 7 B"},
      {bytes(UINT64_MAX, 0, 0), "8589934592.0 GB sent"},  // past the signed range: the largest shown
  };
  for (const Case& c : cases) EXPECT_EQ(dataDetail(c.host), c.want);
}

TEST(HostTextsTest, TheSessionsCardSpeaksForTheFirstSessionOnly) {
  // The details hold a clock time in the local zone. With the zone fixed, a session 3600 seconds
  // old at 14:30 UTC reads "since 13:30" on every machine; tzset makes the C library take up the
  // changed variable.
  testsupport::ScopedEnv utc("TZ", "UTC");
  tzset();
  zvnHostStatus ann;
  ann.InControl = "Ann";
  zvnHostStatus three;
  three.Viewers = 3;
  zvnHostStatus one;
  // One viewer adds no "sessions" detail; the count is worded for the status with three.
  one.Viewers = 1;
  // Direct bytes without sent bytes must give no detail: the card goes by BytesUp alone, unlike
  // dataDetail, which would word the paths here.
  zvnHostStatus noUp = bytes(0, 4096, 0);
  zvnHostStatus up = bytes(1536, 0, 0);
  // The title comes from InControl when that is set, even with an empty session list, and
  // otherwise from the first session. An unnamed first session becomes "Somebody" rather than
  // borrowing Bob's name from the second. An age of zero or below yields no "since".
  struct Case {
    const char* name;
    std::vector<zvnHostSession> sessions;
    zvnHostStatus host;
    std::string title;
    bool inControl;
    std::vector<std::string> details;
  } cases[] = {
      {"in control, no sessions listed", {}, ann, "Ann has full control", true, {}},
      {"nobody named: the second session's name is never used",
       {session("", "", 0), session("Bob", "relay", 10)},
       three,
       "Somebody is viewing the screen",
       false,
       {"3 sessions"}},
      {"since, transport, one viewer", {session("Cy", "direct", 3600)}, one, "Cy is viewing the screen", false,
       {"since 13:30", "direct"}},
      {"no age, negative age", {session("Di", "", -5)}, {}, "Di is viewing the screen", false, {}},
      {"counters without bytes sent", {session("Ed", "", 0)}, noUp, "Ed is viewing the screen", false, {}},
      {"bytes sent", {session("Fay", "", 0)}, up, "Fay is viewing the screen", false, {"1 KB sent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sessionSummary got = summarizeSessions(c.sessions, c.host, kAt1430);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.inControl, c.inControl);
    EXPECT_EQ(got.details, c.details);
  }
}

// The facts keep a fixed order: the host's name if it has one, the connection paths, how the host
// starts, then today's relay use if known. An installed service decides the start wording before
// auto-start is looked at, so a stopped service still reads "as a service" with "stopped" added.
TEST(HostTextsTest, TheStatusLineStatesTheVerdictAndHowTheHostStarts) {
  zvnServiceStatus stopped{.Supported = true, .Installed = true, .Running = false};
  zvnServiceStatus running{.Supported = true, .Installed = true, .Running = true};
  zvnServiceStatus none{};
  zvnAutostartStatus autoOn{.Supported = true, .Installed = true};
  zvnAutostartStatus autoOff{};
  zvnHostStatus named;
  named.Name = "desk";
  named.RelayToday = "12 MB";
  // The flag bad needs both the state "off" and a text. With an empty text the line falls back to
  // the online wording and bad stays false, whatever the state says.
  struct Case {
    const char* name;
    std::string state, text;
    zvnHostStatus host;
    zvnServiceStatus service;
    zvnAutostartStatus autostart;
    std::string status;
    bool bad;
    std::vector<std::string> facts;
  } cases[] = {
      {"empty text is online even when off", "off", "", {}, none, autoOff, "Online \u2014 ready for support", false,
       {"direct first \u00b7 relay fallback", "starts with the system \u00b7 only while ZVN is open"}},
      {"off with a text", "off", "Sharing is paused", {}, none, autoOn, "Sharing is paused", true,
       {"direct first \u00b7 relay fallback", "starts with the system \u00b7 after sign-in"}},
      {"the service wins over auto-start", "on", "Ready", named, stopped, autoOn, "Ready", false,
       {"desk \u00b7 this computer", "direct first \u00b7 relay fallback",
        "starts with the system \u00b7 as a service \u00b7 stopped", "relay today 12 MB"}},
      {"running service", "starting", "Starting", {}, running, autoOff, "Starting", false,
       {"direct first \u00b7 relay fallback", "starts with the system \u00b7 as a service"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const shareStatusItems got = shareStatus(c.state, c.text, c.host, c.service, c.autostart);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.bad, c.bad);
    EXPECT_EQ(got.facts, c.facts);
  }
}

TEST(HostTextsTest, SmallSentences) {
  // Zero gives an empty string, so there is no line to show. One attempt is stated plainly, and
  // the warning about guessing starts at two.
  EXPECT_EQ(failedPinText(0), "");
  EXPECT_EQ(failedPinText(1), "1 failed PIN attempt");
  EXPECT_EQ(failedPinText(2), "2 failed PIN attempts \u2014 someone is trying to guess it");

  testsupport::ScopedEnv utc("TZ", "UTC");
  tzset();
  // This is 1500 seconds, or 25 minutes, before kAt1430.
  const int64_t at1405 = 1772633100;  // 14:05 UTC
  // FromHost replaces the sender's name with "You". A TS of 0 means no time is shown, and the
  // separator goes with the time, not with the name, so a nameless message that has a time starts
  // with the separator.
  struct Case {
    zvnHostChatMessage message;
    const char* header;
  } cases[] = {
      {{.Name = "Ann", .Text = "hi", .TS = 0}, "Ann"},
      {{.Name = "Ann", .Text = "hi", .TS = at1405, .FromHost = true}, "You \u00b7 14:05"},
      {{.Name = "", .Text = "hi", .TS = at1405}, " \u00b7 14:05"},
      {{.Name = "", .Text = "hi", .TS = 0}, ""},
      {{.Name = "Bo\x1b[31m", .Text = "", .TS = INT64_MAX}, "Bo[31m"},  // no escape; a time past the clock: none
  };
  for (const Case& c : cases) EXPECT_EQ(chatHeader(c.message), c.header);

  EXPECT_EQ(maskedKey("AB2C-DE3F-GH4J-KM5N"), "\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022-"
                                              "\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022");
  // In UTF-8 this letter takes two bytes, so masking byte by byte would give two dots. Hyphens
  // stay as they are and keep the grouping visible.
  EXPECT_EQ(maskedKey("\u00e9-"), "\u2022-") << "one dot per character, not per byte";
  EXPECT_EQ(generatedKeyRemark(true), " \u2014 copied to clipboard, press Save key");
  EXPECT_EQ(generatedKeyRemark(false), " \u2014 press Save key");
}

TEST(HostTextsTest, HostTextsArePlainAndCapped) {
  // The carriage return and the line feed each become a space, hence the two spaces before 789,
  // and the bell at the end leaves nothing behind.
  EXPECT_EQ(hostText("123 456\r\n789\x07", kHostIDBytes), "123 456  789");
  // The three bytes are U+202E, the right-to-left override. The literal is split because a hex
  // escape takes in every hex digit that follows, and the "e" of "evil" is one.
  EXPECT_EQ(hostText("\xE2\x80\xAE" "evil", kHostLineBytes), "evil") << "no direction override";
  EXPECT_EQ(hostText(std::string(100000, 'x'), kHostNameBytes).size(), kHostNameBytes);
  // The text is four bytes long, and a cap of 3 falls inside the second letter. That letter is
  // dropped whole, leaving two bytes, since half of it would be invalid UTF-8.
  EXPECT_EQ(hostText("\u00e9\u00e9", 3), "\u00e9") << "cut on a character boundary";
}

}  // namespace
}  // namespace viewerapp
