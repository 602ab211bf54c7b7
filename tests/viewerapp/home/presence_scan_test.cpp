// The presence watch of the saved IDs and the LAN scan, on the home state with a fake relay and a
// fake discovery: which IDs are watched, the fallback probe and the retry wait on a manual clock,
// how a stop ends the watch, one discovery at a time, and what a scan keeps of the answers.
#include <condition_variable>
#include <thread>

#include "home_fixture.h"
#include "viewerapp/home/home_page.h"

namespace viewerapp::home_testing {
namespace {

// A relay whose watch hands over the maps it is given, then fails (or, when held, waits for its
// stop), and whose batch probe answers as told. Every call is counted.
class FakePresence {
 public:
  // The script is copied under the lock and played back with the lock released, so an update
  // callback can run while the test's own calls to the counters go through. Since emit_ is copied
  // and not moved, every round replays the same maps until emit() changes them.
  base::Status watch(const std::vector<std::string>& ids, std::stop_token stop,
                     const std::function<void(PresenceMap)>& update) {
    std::vector<PresenceMap> maps;
    bool hold = false;
    {
      std::lock_guard lock(mu_);
      watchedIDs_.push_back(ids);
      maps = emit_;
      hold = hold_;
    }
    // Seen on the stopping task itself, inside request_stop.
    std::stop_callback seen(stop, [this] {
      std::lock_guard lock(mu_);
      // Counts only stops that arrive while a watch call is running. One requested after watch has
      // returned, as during the retry wait, is not added. If the stop came before the call, the
      // callback runs during its own registration, so mu_ must be free there.
      ++stopsSeen_;
    });
    for (PresenceMap& map : maps) update(std::move(map));
    if (!hold) return base::fail("relay: unreachable");
    // Declared after the stop callback, so it is released first on return. In the other order the
    // callback's destructor could wait for a callback that itself waits for mu_, and neither would
    // finish.
    std::unique_lock lock(mu_);
    // The predicate is never true, so only the stop or the ten-second bound ends the wait.
    changed_.wait_for(lock, stop, 10s, [] { return false; });
    return base::ok();
  }
  base::Result<PresenceMap> probeMany(const std::vector<std::string>&, std::stop_token) {
    std::lock_guard lock(mu_);
    ++probes_;
    if (!probeAnswer_) return base::fail("relay: unreachable");
    return *probeAnswer_;
  }
  // The lambdas capture this, so the fake must outlive every task that can still call these
  // services.
  void bind(zvnHomeServices& services) {
    services.relayWatch = [this](const std::vector<std::string>& ids, std::stop_token stop,
                                 const std::function<void(PresenceMap)>& update) { return watch(ids, stop, update); };
    services.relayProbeMany = [this](const std::vector<std::string>& ids, std::stop_token stop) {
      return probeMany(ids, stop);
    };
  }

  void emit(std::vector<PresenceMap> maps) {
    std::lock_guard lock(mu_);
    emit_ = std::move(maps);
  }
  // Read once as a watch begins: hold(false) does not release a watch that is already held, it
  // only changes the next one.
  void hold(bool on) {
    std::lock_guard lock(mu_);
    hold_ = on;
  }
  void answer(std::optional<PresenceMap> map) {
    std::lock_guard lock(mu_);
    probeAnswer_ = std::move(map);
  }
  size_t watches() {
    std::lock_guard lock(mu_);
    return watchedIDs_.size();
  }
  std::vector<std::vector<std::string>> watchedIDs() {
    std::lock_guard lock(mu_);
    return watchedIDs_;
  }
  int probes() {
    std::lock_guard lock(mu_);
    return probes_;
  }
  int stopsSeen() {
    std::lock_guard lock(mu_);
    return stopsSeen_;
  }

 private:
  std::mutex mu_;
  // The _any variant is needed for the wait that takes a stop token; std::condition_variable has
  // none.
  std::condition_variable_any changed_;
  std::vector<PresenceMap> emit_;
  bool hold_ = false;
  // Empty makes the probe fail; a map, even one without entries, counts as an answer.
  std::optional<PresenceMap> probeAnswer_;
  std::vector<std::vector<std::string>> watchedIDs_;
  int probes_ = 0;
  int stopsSeen_ = 0;
};

zvnRecent recent(std::string target) {
  zvnRecent r;
  r.Target = std::move(target);
  return r;
}

TEST(PresenceIDs, EachSavedDeviceIDOnceInRecentsOrderAtMostFifty) {
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> want;
  };
  std::vector<std::string> many, firstFifty;
  // 1000000000 to 1000000050 makes 51 IDs; the last one is left out of firstFifty and must be
  // dropped.
  for (int i = 0; i < 51; ++i) {
    many.push_back(std::to_string(1000000000 + i));
    if (i < 50) firstFifty.push_back(many.back());
  }
  const Case cases[] = {
      {"no device IDs", {"10.0.0.1", "host.lan:9150", "fe80::1"}, {}},
      {"spaces or not: one ID", {"123 456 7890", "10.0.0.1", "1234567890"}, {"1234567890"}},
      {"recents order", {"2234567890", "1234567890"}, {"2234567890", "1234567890"}},
      {"51 distinct", many, firstFifty},
  };
  for (const Case& c : cases) {
    std::vector<zvnRecent> recents;
    for (const std::string& t : c.targets) recents.push_back(recent(t));
    EXPECT_EQ(presenceIDs(recents), c.want) << c.name;
  }
}

class PresenceWatchTest : public HomeTest {
 protected:
  PresenceWatchTest() {
    services_.clock = &clock_;
    relay_.bind(services_);
  }
  // The state's tasks use the fakes below: it goes first.
  ~PresenceWatchTest() override { state_.reset(); }
  zvnFrameSnap snap() { return state_->frame(); }

  // Members of this class are destroyed before those of the base fixture, which is why the
  // destructor resets state_ by hand.
  base::ManualClock clock_;
  FakePresence relay_;
};

TEST_F(PresenceWatchTest, AFailedWatchProbesOnceThenSubscribesAgainAfterThreeMinutes) {
  relay_.emit({{{"1234567890", true}}, {{"1234567890", true}, {"2234567890", true}}});
  // Contradicts the watch's last map on 1234567890, so reading false below proves that the probe's
  // answer was stored, and stored last.
  relay_.answer(PresenceMap{{"1234567890", false}, {"2234567890", true}});
  zvnHomeState& state = makeState();
  const int before = invalidations_.load();
  state.startWatch({"1234567890", "2234567890"});
  // Checked without waiting: the key, the IDs joined by commas, is set before startWatch returns.
  EXPECT_EQ(snap().watchKey, "1234567890,2234567890");

  ASSERT_TRUE(eventually([&] { return relay_.probes() == 1 && snap().recentOnline.has_value() &&
                                      snap().recentOnline->at("1234567890") == false; }));
  EXPECT_EQ(relay_.watchedIDs(), (std::vector<std::vector<std::string>>{{"1234567890", "2234567890"}}));
  EXPECT_EQ(snap().presenceAt, clock_.wallNow());
  // Two maps from the watch and one from the probe make three.
  EXPECT_GE(invalidations_.load() - before, 3) << "each map stored is drawn";

  // The retry waits the whole three minutes.
  clock_.advance(179s);
  // The manual clock stands one second short of the 180, and the real sleep gives a retry that
  // comes too early time to show up in the counts.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(relay_.watches(), 1u);
  EXPECT_EQ(relay_.probes(), 1);

  // The next round's watch says online again, its probe fails: the marks keep the watch's map.
  relay_.answer(std::nullopt);
  clock_.advance(2s);
  ASSERT_TRUE(eventually([&] { return relay_.probes() == 2; }));
  // The probe follows the watch within a round, so two probes mean the second watch has already
  // been counted.
  EXPECT_EQ(relay_.watches(), 2u);
  EXPECT_EQ(snap().recentOnline, (PresenceMap{{"1234567890", true}, {"2234567890", true}}));
}

TEST_F(PresenceWatchTest, StoppingEndsTheRelayReadAndTheRetryWaitAtOnce) {
  zvnHomeState& state = makeState();

  // Held in the relay read: the stop reaches the read before stopWatch returns.
  relay_.hold(true);
  state.startWatch({"1234567890"});
  ASSERT_TRUE(eventually([&] { return relay_.watches() == 1; }));
  state.stopWatch();
  // No waiting is needed, since request_stop runs the registered callbacks before it returns.
  EXPECT_EQ(relay_.stopsSeen(), 1);
  EXPECT_EQ(snap().watchKey, "");
  state.read([](const zvnHomeFields& f) { EXPECT_EQ(f.watchStop, nullptr); });

  // Waiting to retry: after the stop no round follows, however long the clock runs.
  relay_.hold(false);
  state.startWatch({"2234567890"});
  // The held watch ended by its stop and led to no probe, so this first probe belongs to the
  // second watch, which failed at once.
  ASSERT_TRUE(eventually([&] { return relay_.probes() == 1; }));
  state.stopWatch();
  // Each step of 200 s exceeds the three-minute wait, so a surviving task would have a retry due
  // at every step.
  for (int i = 0; i < 4; ++i) {
    clock_.advance(200s);
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(relay_.watches(), 2u);
  EXPECT_EQ(relay_.probes(), 1);

  // stopWatch with nothing running changes nothing.
  state.stopWatch();
  EXPECT_EQ(snap().watchKey, "");
}

TEST_F(PresenceWatchTest, ANewListReplacesTheWatchAndAnEmptyOneStartsNone) {
  relay_.hold(true);
  zvnHomeState& state = makeState();
  state.startWatch({"1234567890"});
  ASSERT_TRUE(eventually([&] { return relay_.watches() == 1; }));
  state.startWatch({"1234567890", "2234567890"});
  EXPECT_EQ(relay_.stopsSeen(), 1) << "the old watch is stopped first";
  ASSERT_TRUE(eventually([&] { return relay_.watches() == 2; }));
  EXPECT_EQ(relay_.watchedIDs().back(), (std::vector<std::string>{"1234567890", "2234567890"}));
  EXPECT_EQ(snap().watchKey, "1234567890,2234567890");

  state.startWatch({});
  EXPECT_EQ(relay_.stopsSeen(), 2);
  EXPECT_EQ(snap().watchKey, "");
  // Real time for a wrongly started watch to reach the relay before the count is read.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(relay_.watches(), 2u);
}

// A discovery that waits until released, counting its runs.
class FakeDiscovery {
 public:
  // The run and its timeout are recorded before the wait, and the wait gives up the lock, so
  // runs() can be polled while a discovery is held. The answer is read after the release, so one
  // set in the meantime is the one returned. The timeout itself is not waited out; five seconds
  // bound a forgotten release.
  base::Result<std::vector<peerInfo>> discover(base::Duration timeout) {
    std::unique_lock lock(mu_);
    ++runs_;
    timeouts_.push_back(timeout);
    changed_.wait_for(lock, 5s, [this] { return !held_; });
    return answer_;
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mu_);
      held_ = on;
    }
    changed_.notify_all();
  }
  void answer(base::Result<std::vector<peerInfo>> answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
  }
  int runs() {
    std::lock_guard lock(mu_);
    return runs_;
  }
  std::vector<base::Duration> timeouts() {
    std::lock_guard lock(mu_);
    return timeouts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  int runs_ = 0;
  std::vector<base::Duration> timeouts_;
  base::Result<std::vector<peerInfo>> answer_ = std::vector<peerInfo>{};
};

class LanScanTest : public HomeTest {
 protected:
  LanScanTest() {
    services_.clock = &clock_;
    services_.discoverPeers = [this](base::Duration timeout) { return discovery_.discover(timeout); };
  }
  ~LanScanTest() override { state_.reset(); }
  zvnFrameSnap snap() { return state_->frame(); }

  base::ManualClock clock_;
  FakeDiscovery discovery_;
};

peerInfo peer(std::string name, std::string ip) {
  peerInfo p;
  p.ID = "1234567890";
  p.Name = std::move(name);
  p.IP = std::move(ip);
  p.Port = 9150;
  return p;
}

TEST_F(LanScanTest, TwoRequestsRunOneDiscoveryOfOnePointOneSeconds) {
  discovery_.answer(std::vector<peerInfo>{peer("alpha", "10.0.0.5")});
  discovery_.hold(true);
  zvnHomeState& state = makeState();
  // scanLAN does not return until its discovery does, so the held scan needs a thread of its own.
  std::thread first([&] { state.scanLAN(); });
  // The first scan must be inside the discovery before the second request, or the two could change
  // places and the call on this thread would block.
  ASSERT_TRUE(eventually([&] { return discovery_.runs() == 1; }));
  EXPECT_TRUE(snap().lanScanning);
  EXPECT_FALSE(snap().lanScanned);
  state.scanLAN();  // returns at once: a scan runs
  discovery_.hold(false);
  first.join();
  EXPECT_EQ(discovery_.runs(), 1);
  EXPECT_EQ(discovery_.timeouts(), (std::vector<base::Duration>{1100ms}));
  const zvnFrameSnap s = snap();
  EXPECT_FALSE(s.lanScanning);
  EXPECT_TRUE(s.lanScanned);
  // The manual clock is not moved in this test, so the times match exactly.
  EXPECT_EQ(s.lanScannedAt, clock_.wallNow());
  EXPECT_EQ(s.lanPeers, std::vector<peerInfo>{peer("alpha", "10.0.0.5")});
  EXPECT_GE(invalidations_.load(), 2) << "started and finished are drawn";
}

TEST_F(LanScanTest, AScanThatCouldNotRunSaysWhyAndKeepsTheList) {
  discovery_.answer(std::vector<peerInfo>{peer("alpha", "10.0.0.5")});
  zvnHomeState& state = makeState();
  state.scanLAN();
  discovery_.answer(base::fail("lan discovery: no socket"));
  state.scanLAN();
  zvnFrameSnap s = snap();
  EXPECT_EQ(s.lanErr, "lan discovery: no socket");
  EXPECT_TRUE(s.lanScanned) << "it counts as a scan, so the rescan tries again";
  EXPECT_EQ(s.lanPeers.size(), 1u);
  // An empty answer is still a success: unlike the failure before it, it replaces the list and
  // clears the error.
  discovery_.answer(std::vector<peerInfo>{});
  state.scanLAN();
  s = snap();
  EXPECT_EQ(s.lanErr, "");
  EXPECT_TRUE(s.lanPeers.empty());
}

TEST(LanAnswers, AtMost256HostsWithTextsCutTo64PrintableBytes) {
  // All 300 entries are equal, so the 256 kept also show that duplicates are not merged.
  std::vector<peerInfo> many(300, peer("n", "10.0.0.1"));
  EXPECT_EQ(boundedLANPeers(many).size(), 256u);

  std::string accents;
  // 40 letters give 80 bytes; the cut at 64 leaves 32 whole letters.
  for (int i = 0; i < 40; ++i) accents += "\u00E9";  // two bytes each
  peerInfo loud = peer(accents, "10.0.0.2");
  loud.Version = std::string(100, '9');
  loud.ID = std::string(80, '1');
  peerInfo sly = peer("desk\n\x1b[31mtop\u202E", "10.0.0.3");
  const std::vector<peerInfo> kept = boundedLANPeers({loud, sly});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Name.size(), 64u);
  EXPECT_EQ(kept[0].Name, accents.substr(0, 64));
  EXPECT_EQ(kept[0].Version, std::string(64, '9'));
  EXPECT_EQ(kept[0].ID.size(), 64u);
  // The newline and the escape character leave a single space between them, the rest of the colour
  // sequence stays as plain text, and the right-to-left override at the end is gone.
  EXPECT_EQ(kept[1].Name, "desk [31mtop");
  EXPECT_EQ(kept[1].IP, "10.0.0.3");
}

}  // namespace
}  // namespace viewerapp::home_testing
