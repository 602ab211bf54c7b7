// The access ledger's words and its export, in a fixed time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "viewerapp/home/access_ledger.h"

namespace viewerapp {
namespace {

// UTC+1 without summer time, as a POSIX rule.
class LedgerTest : public ::testing::Test {
 protected:
  // POSIX counts offsets westwards, so "WAT-1" is one hour ahead of UTC: 13:05 UTC prints as
  // 14:05. The C library picks up the changed variable in tzset(), so each change of TZ here is
  // followed by that call.
  LedgerTest() {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", "WAT-1", 1);
    ::tzset();
  }
  // Puts the zone back after each test, since the environment is shared by the whole process. An
  // empty old_ stands for no earlier TZ, hence the unset.
  ~LedgerTest() override {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }
  std::string old_;
};

// 2026-03-05 13:05:00 UTC, 14:05 here.
constexpr int64_t kAt = 1772715900;
// One hour after kAt, 15:05 local, so a limit equal to kAt has passed and one at kAt + 7200 is
// still an hour ahead.
const base::WallTime kNow = std::chrono::system_clock::from_time_t(kAt + 3600);

zvnAccessParty viewer(std::string name, std::string id = {}, std::string ip = {}) {
  zvnAccessParty p;
  p.Name = std::move(name);
  p.ID = std::move(id);
  p.IP = std::move(ip);
  return p;
}

// Fields left at their defaults count as not recorded; each test fills in just those whose wording
// it checks.
zvnAccessRow row(std::string kind) {
  zvnAccessRow r;
  r.Kind = std::move(kind);
  r.At = kAt;
  return r;
}

TEST_F(LedgerTest, TimesPartiesAndLabels) {
  EXPECT_EQ(accessWhen(kAt), "2026-03-05 14:05");
  EXPECT_EQ(accessWhen(0), "");
  EXPECT_EQ(accessWho(viewer("Ann", "4839201175", "10.0.0.7")), "Ann \u00b7 4839201175 \u00b7 10.0.0.7");
  EXPECT_EQ(accessWho(viewer("", "", "10.0.0.7")), "10.0.0.7");
  EXPECT_EQ(accessWho(viewer("")), "an unnamed viewer");

  // The label functions share one signature, so a single table can drive them all. A word a
  // function doesn't know comes back unchanged, as "audit", "magic" and "carrier pigeon" show.
  struct Case {
    std::string (*label)(std::string_view);
    const char* word;
    const char* text;
  };
  const Case cases[] = {
      {accessKindLabel, "grant", "Permission"},    {accessKindLabel, "revoke", "Revoked"},
      {accessKindLabel, "session", "Session"},     {accessKindLabel, "audit", "audit"},
      {accessHowLabel, "key", "by key"},           {accessHowLabel, "pin", "by PIN"},
      {accessHowLabel, "card", "accepted on the card"}, {accessHowLabel, "once", "one use"},
      {accessHowLabel, "grace", "same viewer, within grace"}, {accessHowLabel, "magic", "magic"},
      {accessPathLabel, "lan", "LAN"},             {accessPathLabel, "punch", "P2P"},
      {accessPathLabel, "reverse", "P2P"},         {accessPathLabel, "relay", "via relay"},
      {accessPathLabel, "direct", "direct"},       {accessPathLabel, "carrier pigeon", "carrier pigeon"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.label(c.word), c.text) << c.word;
}

TEST_F(LedgerTest, HeadLines) {
  zvnAccessRow session = row("session");
  session.Viewer = viewer("Ann", "4839201175");
  session.Path = "reverse";
  EXPECT_EQ(accessHead(session), "2026-03-05 14:05 \u00b7 Session \u00b7 Ann \u00b7 4839201175 \u00b7 P2P");
  // The two gaps are treated differently: a zero time leaves an empty first field with its
  // separator, while an empty path drops out together with its separator.
  session.At = 0;
  session.Path.clear();
  EXPECT_EQ(accessHead(session), " \u00b7 Session \u00b7 Ann \u00b7 4839201175") << "an unknown time keeps its place";
}

TEST_F(LedgerTest, PermissionSentences) {
  // Until stays 0 here, which reads as "until it is revoked".
  zvnAccessRow grant = row("grant");
  grant.Viewer = viewer("Ann");
  grant.Caps = {"screen"};
  grant.Host.User = "bo";
  grant.Host.Name = "desk";
  EXPECT_EQ(accessSub(grant, kNow),
            "I agree to allow Ann access to this computer (see the screen) until it is revoked. \u2014 consented by "
            "bo @ desk");

  grant.Until = kAt;  // an hour ago
  const std::string expired = accessSub(grant, kNow);
  EXPECT_NE(expired.find(") until 2026-03-05 14:05."), std::string::npos) << expired;
  // Compares just the tail, so the marker has to come last, after the consent clause.
  EXPECT_EQ(expired.substr(expired.size() - std::string(" \u00b7 expired").size()), " \u00b7 expired");

  grant.Until = kAt + 7200;
  EXPECT_EQ(accessSub(grant, kNow).find("expired"), std::string::npos);

  // Without a host name the " @ " goes too, leaving the user alone; without a user as well, the
  // whole consent clause disappears.
  grant.Caps.clear();
  grant.Host.Name.clear();
  grant.Until = 0;
  EXPECT_EQ(accessSub(grant, kNow),
            "I agree to allow Ann access to this computer (nothing) until it is revoked. \u2014 consented by bo");
  grant.Host.User.clear();
  EXPECT_EQ(accessSub(grant, kNow), "I agree to allow Ann access to this computer (nothing) until it is revoked.");
}

TEST_F(LedgerTest, WithdrawalsAndSessions) {
  zvnAccessRow revoke = row("revoke");
  EXPECT_EQ(accessSub(revoke, kNow), "Permission withdrawn.");
  revoke.Host.User = "bo";
  EXPECT_EQ(accessSub(revoke, kNow), "Permission withdrawn by bo.");
  // By takes precedence over Host.User, which is still "bo" at this point.
  revoke.By = "the admin";
  EXPECT_EQ(accessSub(revoke, kNow), "Permission withdrawn by the admin.");

  zvnAccessRow session = row("session");
  EXPECT_EQ(accessSub(session, kNow), "open, or the end was not recorded");
  session.How = "pin";
  // 600 seconds after 14:05 gives the 14:15 below.
  session.Closed = kAt + 600;
  EXPECT_EQ(accessSub(session, kNow), "by PIN \u00b7 closed 2026-03-05 14:15");
  session.Caps = {"screen"};
  const std::string withCaps = accessSub(session, kNow);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(withCaps.rfind("This session can ", 0), 0u) << withCaps;
  EXPECT_NE(withCaps.find(". \u00b7 by PIN \u00b7 closed "), std::string::npos) << withCaps;
}

TEST_F(LedgerTest, TheExportHoldsEveryRow) {
  std::vector<zvnAccessRow> rows;
  for (int i = 0; i < 41; ++i) {
    zvnAccessRow r = row("session");
    r.Viewer = viewer("viewer " + std::to_string(i));
    rows.push_back(r);
  }
  const std::string text = accessExport(rows, "fake-host", kNow);
  const std::string header = "Access ledger \u2014 fake-host \u2014 2026-03-05 15:05\n\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  std::string want = header;
  // The expected text is built with accessHead and accessSub themselves, so this test pins layout,
  // order and completeness, and leaves the wording to the tests above.
  for (const auto& r : rows) want += accessHead(r) + "\n    " + accessSub(r, kNow) + "\n";
  EXPECT_EQ(text, want);
  EXPECT_NE(text.find("viewer 40"), std::string::npos);

  // With no rows the header still appears, blank line included.
  EXPECT_EQ(accessExport({}, "fake-host", kNow), header);
}

}  // namespace
}  // namespace viewerapp
