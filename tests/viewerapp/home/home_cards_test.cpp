// The Connect page's lower cards and connection test card on the headless harness: the recent
// computers rows (titles, details, presence dots, "Remove" twice, the nickname editor), the LAN
// devices card (status, notices, rows, filler rows), the test card while a test runs and after,
// and the frame rules that start LAN scans and follow presence with the page.
#include <condition_variable>
#include <ctime>
#include <map>

#include "base/net/tcp.h"
#include "gx/glyph_ranges.h"
#include "home_fixture.h"
#include "home_page_fixture.h"
#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/session/app.h"

namespace viewerapp::home_page_testing {
namespace {

// A nickname store and book of names in memory, with every setNick recorded.
struct FakeNames {
  std::mutex mu;
  std::map<std::string, std::string> nicks, books;
  std::vector<std::pair<std::string, std::vector<std::string>>> sets;

  void bind(zvnHomeOptions& o) {
    o.nickFor = [this](std::string_view target) {
      std::lock_guard lock(mu);
      auto it = nicks.find(std::string(target));
      return it == nicks.end() ? std::string() : it->second;
    };
    o.bookName = [this](std::string_view target) {
      std::lock_guard lock(mu);
      auto it = books.find(std::string(target));
      return it == books.end() ? std::string() : it->second;
    };
    o.setNick = [this](std::string_view nick, const std::vector<std::string>& targets) {
      std::lock_guard lock(mu);
      sets.emplace_back(std::string(nick), targets);
    };
  }
};

class HomeCardsTest : public HomePageTest {
 protected:
  HomeCardsTest() {
    customize_ = [this](zvnHomeOptions& o) {
      names_.bind(o);
      o.services.discoverPeers = [this](base::Duration) -> base::Result<std::vector<peerInfo>> {
        discoveries_.fetch_add(1);
        return std::vector<peerInfo>{};
      };
      o.services.relayWatch = [this](const std::vector<std::string>& ids, std::stop_token stop,
                                     const std::function<void(PresenceMap)>&) -> base::Status {
        std::unique_lock lock(watchMu_);
        watched_.push_back(ids);
        watchCv_.wait_for(lock, stop, 10s, [] { return false; });
        return base::ok();
      };
    };
  }

  // The home's tasks use the fakes below: it goes first.
  ~HomeCardsTest() override { home_.reset(); }

  void saveRecents(std::vector<zvnRecent> recents) {
    zvnHomePrefs prefs;
    prefs.Recents = std::move(recents);
    ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
  }
  void setPeers(std::vector<peerInfo> peers) {
    const base::WallTime now = harness().clock().wallNow();
    home_->state->update([&](zvnHomeFields& f) {
      f.lanPeers = std::move(peers);
      f.lanScanned = true;
      f.lanScannedAt = now;  // no rescan for a while
    });
  }
  // Text ops of one colour in the last frame.
  std::vector<std::string> textsIn(gx::Color color) {
    std::vector<std::string> out;
    for (const auto& d : drawn())
      if (d.kind == OpKind::Text && d.color == color) out.push_back(d.text);
    return out;
  }
  // Filler rows: panels in page text at alpha 7.
  int fillers() {
    int n = 0;
    for (const auto& d : drawn())
      n += (d.kind == OpKind::FillRoundRect && d.color == toGx(homeColors.text).withAlpha(7)) ? 1 : 0;
    return n;
  }
  std::vector<std::vector<std::string>> watched() {
    std::lock_guard lock(watchMu_);
    return watched_;
  }

  FakeNames names_;
  std::atomic<int> discoveries_{0};
  std::mutex watchMu_;
  std::condition_variable_any watchCv_;
  std::vector<std::vector<std::string>> watched_;
};

// [SECTION] Recent computers

base::WallTime localTime(int year, int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

TEST(RecentWhen, TodayYesterdayDayAndMonthThenTheYear) {
  const base::WallTime now = localTime(2026, 3, 7, 10, 0);
  struct Case {
    base::WallTime when;
    const char* want;
  };
  const Case cases[] = {
      {localTime(2026, 3, 7, 0, 0), "today 00:00"},
      {localTime(2026, 3, 7, 23, 15), "today 23:15"},  // later than now
      {localTime(2026, 3, 6, 23, 59), "yesterday"},
      {localTime(2026, 3, 6, 0, 0), "yesterday"},
      {localTime(2026, 3, 5, 23, 59), "5 March"},
      {localTime(2026, 1, 1, 8, 0), "1 January"},
      {localTime(2025, 1, 14, 12, 0), "14 January 2025"},
  };
  for (const Case& c : cases) EXPECT_EQ(recentWhen(zvnTime::local(c.when), now), c.want);

  // The clock of a time stored with another offset is the stored one.
  zvnTime east = zvnTime::local(localTime(2026, 3, 7, 8, 0));
  east.offsetSeconds += 3600;
  EXPECT_EQ(recentWhen(east, now), "today 09:00");
}

TEST_F(HomeCardsTest, RecentRowsNameTheComputerAndMarkKnownPresence) {
  saveRecents({recentOf("123 456 7890", "k1"), recentOf("2234567890"), recentOf("3234567890"),
               recentOf("10.0.0.1")});
  names_.nicks["123 456 7890"] = "Front Desk";
  names_.books["123 456 7890"] = "front desk";
  names_.books["2234567890"] = "Lab PC";
  names_.nicks["3234567890"] = "Cellar";
  names_.books["3234567890"] = "Old box";
  harness_.reset();
  size_ = {1600, 680};  // wide rows: no detail line wraps
  zvnHome& home = makeHome();
  home.state->update([](zvnHomeFields& f) {
    f.recentOnline = {{"1234567890", true}, {"2234567890", false}};
  });
  frame();

  EXPECT_TRUE(textOp("RECENT \u00B7 4"));
  const gx::Color title = toGx(homeColors.text), muted = toGx(homeColors.muted);
  for (const char* t : {"Front Desk", "Lab PC", "Cellar", "10.0.0.1"}) {
    const auto op = textOp(t);
    ASSERT_TRUE(op) << t;
    EXPECT_EQ(op->color, title) << t;
    EXPECT_FLOAT_EQ(op->f, drawnSize(gx::Weight::Bold, 11)) << t;
  }
  // The book name equal to the nickname but for case is left out; a different one stays.
  EXPECT_TRUE(textOp("123 456 7890 \u00B7 key remembered"));
  EXPECT_TRUE(textOp("2234567890"));
  EXPECT_TRUE(textOp("Old box \u00B7 3234567890"));
  EXPECT_EQ(textOp("Old box \u00B7 3234567890")->color, muted);
  // The address without name, time or key has no details line.
  for (const std::string& t : textsIn(muted)) EXPECT_EQ(t.find("10.0.0.1"), std::string::npos) << t;

  // Dots: online and offline only where presence is known.
  std::vector<gx::Color> dots;
  for (const auto& d : drawn()) {
    const bool mark = d.color == paletteColor(Role::Success) || d.color == toGx(homeColors.line);
    if (d.kind == OpKind::FillEllipse && mark) dots.push_back(d.color);
  }
  EXPECT_EQ(dots, (std::vector<gx::Color>{paletteColor(Role::Success), toGx(homeColors.line)}));

  for (const char* t : {"Remove", "Nick", "Connect"}) EXPECT_TRUE(textOp(t)) << t;
}

TEST_F(HomeCardsTest, ARecentRowSaysWhenItWasLastUsed) {
  zvnRecent r = recentOf("10.0.0.9");
  saveRecents({r});
  zvnHome& home = makeHome();
  home.state->update([&](zvnHomeFields& f) { f.prefs.Recents[0].LastUsed = zvnTime::local(harness().clock().wallNow()); });
  frame();
  EXPECT_TRUE(shows("last used today ")) << text();
}

TEST_F(HomeCardsTest, RemoveTwiceForgetsTheRow) {
  saveRecents({recentOf("10.0.0.1"), recentOf("10.0.0.2")});
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.pooled(home.recentForgetBtns, 1));
  frame();
  EXPECT_TRUE(textOp("Remove?"));
  EXPECT_EQ(home.state->frame().prefs.Recents.size(), 2u);
  clickOn(&home.pooled(home.recentForgetBtns, 1));
  frame();
  frame();
  const auto recents = home.state->frame().prefs.Recents;
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0].Target, "10.0.0.1");
  EXPECT_FALSE(shows("10.0.0.2"));
  EXPECT_FALSE(textOp("Remove?"));
}

TEST_F(HomeCardsTest, TheNicknameEditorSavesWithSaveOrEnterAndCancelKeepsTheName) {
  saveRecents({recentOf("10.0.0.1"), recentOf("10.0.0.2")});
  names_.nicks["10.0.0.1"] = "Printer room";
  zvnHome& home = makeHome();
  frame();

  clickOn(&home.pooled(home.recentNickBtns, 0));
  frame();
  EXPECT_EQ(home.nickEditing, "10.0.0.1");
  EXPECT_EQ(home.nickEd.editor.text(), "Printer room");
  EXPECT_TRUE(areaOf(&home.nickSaveBtn) && areaOf(&home.nickCancelBtn));
  EXPECT_TRUE(areaOf(&home.pooled(home.recentNickBtns, 1))) << "the other row keeps its buttons";
  EXPECT_FALSE(areaOf(&home.pooled(home.recentNickBtns, 0)));

  // Cancel: nothing stored.
  home.nickEd.editor.setText("Scrap");
  clickOn(&home.nickCancelBtn);
  frame();
  EXPECT_EQ(home.nickEditing, "");
  EXPECT_TRUE(names_.sets.empty());

  // Save.
  clickOn(&home.pooled(home.recentNickBtns, 1));
  frame();
  EXPECT_EQ(home.nickEd.editor.text(), "");
  home.nickEd.editor.setText("Back office");
  clickOn(&home.nickSaveBtn);
  frame();
  EXPECT_EQ(home.nickEditing, "");
  ASSERT_EQ(names_.sets.size(), 1u);
  EXPECT_EQ(names_.sets[0], (std::pair<std::string, std::vector<std::string>>{"Back office", {"10.0.0.2"}}));

  // Enter in the field.
  clickOn(&home.pooled(home.recentNickBtns, 0));
  frame();
  clickOn(home.nickEd.editor.tag());
  settle();
  home.nickEd.editor.setText("");
  settle();
  harness().type("Hall");
  harness().key(gx::Key::Enter);
  settle();
  ASSERT_EQ(names_.sets.size(), 2u);
  EXPECT_EQ(names_.sets[1], (std::pair<std::string, std::vector<std::string>>{"Hall", {"10.0.0.1"}}));
  EXPECT_EQ(home.nickEditing, "");
}

TEST_F(HomeCardsTest, SideBySideTheShorterCardPadsWithFillerRowsButTheFillLayoutDoesNot) {
  std::vector<zvnRecent> six;
  for (int i = 0; i < 6; ++i) six.push_back(recentOf("10.0.1." + std::to_string(i)));
  saveRecents(six);
  harness_.reset();
  size_ = {2000, 400};  // too short to fill: side by side, scrolling
  zvnHome& home = makeHome();
  setPeers({peerAt("10.0.0.5", 0), peerAt("10.0.0.6", 0)});
  frame();
  EXPECT_EQ(home.pad, (pairPad{0, 4})) << text();
  EXPECT_EQ(fillers(), 4);

  home_.reset();
  harness_.reset();
  size_ = {1600, 1200};
  zvnHome& tall = makeHome();
  setPeers({peerAt("10.0.0.5", 0), peerAt("10.0.0.6", 0)});
  frame();
  frame();
  EXPECT_EQ(fillers(), 0);
  EXPECT_TRUE(areaOf(&tall.pooled(tall.recentBtns, 0)));
  EXPECT_TRUE(areaOf(&tall.pooled(tall.lanPeerBtns, 1))) << text();
}

// [SECTION] LAN devices

TEST_F(HomeCardsTest, TheLanCardsStatusAndNotices) {
  zvnHome& home = makeHome();
  struct Case {
    const char* name;
    bool scanning, scanned;
    int peers;
    std::string err;
    const char* status;  // "" for none
    const char* notice;  // "" when rows are listed
  };
  const char* looking = "Looking across your local network\u2026";
  const char* none =
      "No other ZVN devices were found. This machine's own Host is never listed here. Check that the other Host is "
      "online and on the same network.";
  const Case cases[] = {
      {"never scanned", false, false, 0, "", "", looking},  // no status before a scan starts
      {"first scan", true, false, 0, "", "scanning\u2026", looking},
      {"nothing found", false, true, 0, "", "none found", none},
      {"rescanning", true, true, 0, "", "none found \u00B7 scanning\u2026", looking},
      {"three and rescanning", true, true, 3, "", "3 found \u00B7 scanning\u2026", ""},
      {"could not scan", false, true, 0, "lan discovery: no socket", "",
       "The local network could not be scanned: lan discovery: no socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.state->update([&](zvnHomeFields& f) {
      f.lanScanning = c.scanning;
      f.lanScanned = c.scanned;
      f.lanScannedAt = harness().clock().wallNow();  // just now: no rescan comes in between
      f.lanErr = c.err;
      f.lanPeers.clear();
      for (int i = 0; i < c.peers; ++i) f.lanPeers.push_back(peerAt("10.0.0." + std::to_string(i + 1), 0));
    });
    frame();
    EXPECT_TRUE(textOp("ON THIS NETWORK"));
    EXPECT_TRUE(textOp("Direct LAN connection when available."));
    EXPECT_TRUE(areaOf(&home.scanLANBtn));
    for (const char* s : {"scanning\u2026", "none found", "none found \u00B7 scanning\u2026", "3 found \u00B7 scanning\u2026"})
      EXPECT_EQ(bool(textOp(s)), std::string(s) == c.status) << s;
    if (*c.notice != 0) {
      EXPECT_TRUE(shows(c.notice));
    } else {
      EXPECT_FALSE(shows(looking));
    }
    EXPECT_EQ(shows(none), std::string(c.notice) == none);
  }
}

TEST_F(HomeCardsTest, LanRowsShowNameNicknameAddressAndVersionAndConnectOnAClick) {
  names_.nicks["10.0.0.7"] = "Reception";
  names_.nicks["3234567890"] = "BENCH";
  zvnHome& home = makeHome();
  peerInfo nameless = peerAt("fe80::1", 9150, "1234567890");
  nameless.Name = "  ";
  peerInfo named = peerAt("10.0.0.7", 0, "2234567890");
  named.Name = "desk-07";
  named.Version = "2.4.1";
  peerInfo same = peerAt("10.0.0.8", 9151, "3234567890");
  same.Name = "bench";
  setPeers({nameless, named, same});
  frame();

  EXPECT_TRUE(textOp("ZVN device"));
  EXPECT_TRUE(textOp("[fe80::1]:9150"));
  EXPECT_TRUE(textOp("Reception")) << "a nickname saved for the bare address";
  EXPECT_TRUE(textOp("desk-07 \u00B7 10.0.0.7 \u00B7 v2.4.1"));
  EXPECT_TRUE(textOp("bench")) << "a nickname equal to the name but for case keeps the name";
  EXPECT_TRUE(textOp("10.0.0.8:9151"));
  EXPECT_EQ(textOp("ZVN device")->f, drawnSize(gx::Weight::Bold, 12));
  const auto hint = textOp("Connect  \u2192");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->color, toGx(homeColors.accent));
  int dots = 0;
  for (const auto& d : drawn()) dots += d.kind == OpKind::FillEllipse && d.color == paletteColor(Role::Success);
  EXPECT_EQ(dots, 3);

  clickOn(&home.pooled(home.lanPeerBtns, 0));
  frame();
  ASSERT_TRUE(probeDone());
  EXPECT_EQ(home.targetEd.editor.text(), "[fe80::1]:9150");
  EXPECT_EQ(dial_.dialled(), (std::vector<std::string>{"[fe80::1]:9150"}));
}

TEST_F(HomeCardsTest, AnEmptyLanCardHasNoFillerRowsBesideALongerRecentCard) {
  saveRecents({recentOf("10.0.0.1"), recentOf("10.0.0.2"), recentOf("10.0.0.3")});
  harness_.reset();
  size_ = {2000, 400};
  makeHome();
  frame();
  EXPECT_EQ(fillers(), 0);
}

// [SECTION] Scans and presence follow the page

// Nothing is broadcast until the person asks: the home opens on the Connect page without a scan,
// its LAN card's panel already saying where the network's devices will show, its status empty.
// The rail's Connect starts the first scan (once), and after that the page rescans when the last
// scan is over 30 s old, never on another page.
TEST_F(HomeCardsTest, NoScanRunsUntilAskedThenTheConnectPageRescansAfterThirtySeconds) {
  zvnHome& home = makeHome();
  for (int i = 0; i < 3; ++i) frame();
  std::this_thread::sleep_for(30ms);
  frame();
  EXPECT_EQ(discoveries_.load(), 0) << "no scan when the home opens";
  EXPECT_FALSE(home.state->frame().lanScanning);
  EXPECT_TRUE(shows("Looking across your local network\u2026")) << "the panel is never an empty box";
  EXPECT_FALSE(textOp("scanning\u2026"));

  clickOn(&home.connectNav);
  frame();
  ASSERT_TRUE(home_testing::eventually([&] { return home.state->frame().lanScanned; }))
      << "the rail's Connect starts the first scan";
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(discoveries_.load(), 1);
  clickOn(&home.connectNav);
  frame();
  EXPECT_EQ(discoveries_.load(), 1) << "the entry scans only when no scan has run";

  harness().clock().advance(29s);
  frame();
  frame();
  EXPECT_EQ(discoveries_.load(), 1);
  harness().clock().advance(2s);
  frame();
  ASSERT_TRUE(home_testing::eventually([&] { return discoveries_.load() == 2; }));

  clickOn(&home.settingsNav);
  frame();
  frame();
  harness().clock().advance(120s);
  frame();
  frame();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(discoveries_.load(), 2) << "never on another page";

  // Back on Connect with the last scan long past: that frame rescans; "Refresh" scans again.
  clickOn(&home.connectNav);
  frame();
  ASSERT_TRUE(home_testing::eventually([&] { return discoveries_.load() == 3 && !home.state->frame().lanScanning; }));
  frame();
  clickOn(&home.scanLANBtn);
  frame();
  ASSERT_TRUE(home_testing::eventually([&] { return discoveries_.load() == 4; }));
}

// "Refresh" starts the first scan just as the rail's Connect does.
TEST_F(HomeCardsTest, RefreshStartsTheFirstScan) {
  zvnHome& home = makeHome();
  frame();
  frame();
  ASSERT_EQ(discoveries_.load(), 0);
  clickOn(&home.scanLANBtn);
  frame();
  ASSERT_TRUE(home_testing::eventually([&] { return home.state->frame().lanScanned; }));
  EXPECT_EQ(discoveries_.load(), 1);
  frame();
  EXPECT_TRUE(shows("No other ZVN devices were found.")) << text();
}

TEST_F(HomeCardsTest, PresenceIsWatchedOnlyWhileConnectIsShown) {
  saveRecents({recentOf("123 456 7890"), recentOf("10.0.0.1"), recentOf("1234567890"), recentOf("2234567890")});
  zvnHome& home = makeHome();
  frame();
  frame();
  const std::vector<std::string> ids{"1234567890", "2234567890"};
  EXPECT_EQ(home.state->frame().watchKey, "1234567890,2234567890");
  ASSERT_TRUE(home_testing::eventually([&] { return watched().size() == 1; }));
  EXPECT_EQ(watched()[0], ids);

  clickOn(&home.settingsNav);
  frame();
  frame();
  EXPECT_EQ(home.state->frame().watchKey, "");
  clickOn(&home.connectNav);
  frame();
  frame();
  EXPECT_EQ(home.state->frame().watchKey, "1234567890,2234567890");
  ASSERT_TRUE(home_testing::eventually([&] { return watched().size() == 2; }));

  // Removing the IDs stops it; recents without IDs start none.
  home.state->forgetRecent("123 456 7890");
  home.state->forgetRecent("1234567890");
  home.state->forgetRecent("2234567890");
  frame();
  frame();
  EXPECT_EQ(home.state->frame().watchKey, "");
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(watched().size(), 2u);
}

// [SECTION] The connection test card

// A loopback port that takes connections and never answers: a test of it runs until the listener
// closes (or the health probe's 3 s limit).
class SilentPort {
 public:
  SilentPort() {
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4));
    EXPECT_TRUE(listener) << listener.error().text();
    if (listener) listener_ = std::move(*listener);
  }
  int port() const { return listener_ ? listener_->localAddress().port() : 0; }
  void close() {
    if (listener_) (void)listener_->close();
    listener_.reset();
  }

 private:
  std::unique_ptr<base::net::TcpListener> listener_;
};

// The test card's rows open with a check or a cross the typefaces lack: drawn as `strokes`
// icon strokes in the row's colour just left of its text, on its line.
bool rowMarked(const testsupport::Drawn& row, size_t strokes, const std::vector<testsupport::Drawn>& all) {
  size_t found = 0;
  for (const auto& d : all) {
    if (d.kind != OpKind::StrokePath || d.color != row.color || d.path.empty()) continue;
    const gx::PointF p = d.path.front().p[0];
    if (p.x < row.rect.min.x && p.x > row.rect.min.x - 2 * row.f && p.y > row.rect.min.y - row.f &&
        p.y < row.rect.min.y + 2 * row.f)
      ++found;
  }
  return found == strokes;
}

// "Test first" tells the key Connect would hand over: the key typed into the field, not the one
// a connection without it would fall back to.
TEST_F(HomeCardsTest, TheTestSaysWhichKeyConnectWouldUse) {
  // The process's key store reads the configuration folder once: an empty one of the test's own.
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp_.file("config"));
  testsupport::ScopedEnv home("HOME", temp_.path());
  struct Case {
    const char* typed;  // nullptr: the field left as the first frame filled it (the built-in key)
    std::string sentence;
  };
  const Case cases[] = {
      {nullptr, "using the BUILT-IN public key, because neither this machine nor your default has one set. A host "
                "that was given a key will refuse this."},
      {"4242", "using the key typed for this connection (not a saved one) — 4 digits"},
      {"K3Y-FOR-THAT-ONE", "using the key typed for this connection (not a saved one) — 16 characters"},
  };
  SilentPort closed;  // nothing listens there: each test ends at once
  const int port = closed.port();
  closed.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "untouched");
    home_.reset();
    zvnHome& home = makeHome();
    frame();
    home.targetEd.editor.setText("127.0.0.1:" + std::to_string(port));
    if (c.typed) {
      clickOn(home.keyEd.editor.tag());
      harness().type(c.typed);
      settle();
      ASSERT_EQ(home.keyEd.editor.text(), c.typed);
    }
    clickOn(&home.diagBtn);
    frame();
    ASSERT_TRUE(home.diagApp);
    ASSERT_TRUE(home_testing::eventually([&] { return !home.diagApp->snapshot().diag.empty(); }));
    const diagLine row = home.diagApp->snapshot().diag[0];
    EXPECT_EQ(row.Label, "Encryption key");
    EXPECT_EQ(row.Detail, c.sentence);
    EXPECT_TRUE(home_testing::eventually([&] { return !home.diagApp->diagBusy(); }, 10s));
  }
}

TEST_F(HomeCardsTest, TheTestCardFollowsTheNewestTestWhileItRunsAndShowsItsVerdict) {
  const auto markedBy = [this](const testsupport::Drawn& row, size_t strokes) {
    return rowMarked(row, strokes, drawn());
  };
  zvnHome& home = makeHome();
  frame();
  EXPECT_FALSE(textOp("CONNECTION TEST")) << "no card before the first test";
  EXPECT_TRUE(textOp("Checks the road to that machine before you knock."));
  ASSERT_TRUE(areaOf(&home.diagBtn));

  SilentPort silent;
  home.targetEd.editor.setText("127.0.0.1:" + std::to_string(silent.port()));
  clickOn(&home.diagBtn);
  frame();
  ASSERT_TRUE(home.diagApp);
  std::shared_ptr<App> first = home.diagApp;
  ASSERT_TRUE(home_testing::eventually([&] { return !first->snapshot().diag.empty(); }));
  frame();
  ASSERT_TRUE(first->diagBusy()) << "still waiting for the silent port";
  EXPECT_TRUE(textOp("CONNECTION TEST"));
  EXPECT_TRUE(textOp("Testing\u2026")) << "the chip";
  EXPECT_FALSE(textOp("Test first"));
  std::optional<testsupport::Drawn> keyRow;
  for (const auto& d : drawn())
    if (d.kind == OpKind::Text && d.text.rfind("Encryption key  \u00B7  ", 0) == 0) keyRow = d;
  ASSERT_TRUE(keyRow) << text();
  EXPECT_EQ(keyRow->color, paletteColor(Role::Success));
  EXPECT_TRUE(markedBy(*keyRow, 1)) << "a check mark drawn left of the passed row";
  for (const auto& d : drawn()) {
    if (d.kind != OpKind::Text) continue;
    EXPECT_FALSE(gx::firstOutsideGlyphRanges(d.text)) << "drawn as \"?\": " << d.text;
  }
  EXPECT_FLOAT_EQ(keyRow->f, drawnSize(gx::Weight::Medium, 10));
  ASSERT_TRUE(harness().core().wakeAt());
  EXPECT_LE(*harness().core().wakeAt(), harness().clock().now() + 80ms);

  // The step line: "Testing" and one to three dots, one more every 400 ms.
  std::vector<std::string> steps;
  for (int i = 0; i < 4; ++i) {
    for (const auto& d : drawn())
      if (d.kind == OpKind::Text && d.text.rfind("\u203A  ", 0) == 0) steps.push_back(d.text);
    harness().clock().advance(400ms);
    frame();
  }
  ASSERT_EQ(steps.size(), 4u) << text();
  for (const std::string& s : steps) EXPECT_EQ(s.substr(0, s.find('.')), "\u203A  Testing");
  EXPECT_NE(steps[0], steps[1]);
  EXPECT_NE(steps[1], steps[2]);
  EXPECT_EQ(steps[0], steps[3]) << "back to the same count after 1.2 s";

  // A named step loses its own ellipsis for the dots.
  first->setDiagCurrent("Probing relay\u2026");
  frame();
  std::optional<std::string> named;
  for (const auto& d : drawn())
    if (d.kind == OpKind::Text && d.text.rfind("\u203A  ", 0) == 0) named = d.text;
  ASSERT_TRUE(named);
  EXPECT_EQ(named->substr(0, named->find('.')), "\u203A  Probing relay");
  EXPECT_EQ(named->find("\u2026"), std::string::npos);

  // The bar: a track the card's width, and a segment at 3/10 of it half way through its crossing.
  const auto msOf = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(harness().clock().wallNow().time_since_epoch())
        .count();
  };
  harness().clock().advance(std::chrono::milliseconds(1400 - msOf() % 1400 + 700));
  frame();
  std::optional<testsupport::Drawn> track, segment;
  for (const auto& d : drawn()) {
    if (d.kind != OpKind::FillRect) continue;
    if (d.color == toGx(homeColors.text).withAlpha(20)) track = d;
    if (d.color == toGx(homeColors.accent) && d.rect.h() == 3) segment = d;
  }
  ASSERT_TRUE(track && segment);
  const int w = int(track->rect.w()), s = w * 3 / 10;
  EXPECT_EQ(track->rect.h(), 3);
  EXPECT_EQ(int(segment->rect.w()), s);
  EXPECT_EQ(int(segment->rect.min.x - track->rect.min.x), int(0.5f * float(w + s)) - s);

  // Hidden page: the card asks for no frames.
  clickOn(&home.settingsNav);
  frame();
  frame();
  EXPECT_FALSE(textOp("CONNECTION TEST"));
  EXPECT_FALSE(harness().core().wakeAt());

  // A second test replaces the first; the first goes on in its task, which holds it.
  clickOn(&home.connectNav);
  frame();
  frame();
  clickOn(&home.diagBtn);
  frame();
  ASSERT_NE(home.diagApp, first);
  std::weak_ptr<App> firstWeak = first;
  first.reset();
  EXPECT_FALSE(firstWeak.expired()) << "owned by its running task";

  silent.close();
  ASSERT_TRUE(home_testing::eventually(
      [&] { return !home.diagApp->diagBusy() && !home.diagApp->snapshot().diagVerdict.empty(); }, 10s));
  frame();
  EXPECT_TRUE(textOp("Test first"));
  EXPECT_FALSE(harness().core().wakeAt()) << "a finished test asks for no frames";
  std::optional<testsupport::Drawn> failed;
  for (const auto& d : drawn())
    if (d.kind == OpKind::Text && d.text.rfind("Direct \u00B7 LAN/host", 0) == 0) failed = d;
  ASSERT_TRUE(failed) << text();
  EXPECT_EQ(failed->color, paletteColor(Role::Error));
  EXPECT_TRUE(markedBy(*failed, 2)) << "a cross drawn left of the failed row";
  for (const auto& d : drawn()) {
    if (d.kind != OpKind::Text) continue;
    EXPECT_FALSE(gx::firstOutsideGlyphRanges(d.text)) << "drawn as \"?\": " << d.text;
  }
  const std::string verdict = home.diagApp->snapshot().diagVerdict;
  ASSERT_FALSE(verdict.empty());
  EXPECT_TRUE(shows(verdict.substr(0, 20))) << verdict;
  EXPECT_FALSE(shows("\u203A  Testing"));
}

}  // namespace
}  // namespace viewerapp::home_page_testing
