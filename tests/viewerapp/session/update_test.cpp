// The update checker's schedule on a virtual clock, its texts on request, and one real update
// from a loopback HTTPS feed to a relaunch of a fake installed bundle.
#include "viewerapp/session/update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/stdlog.h"
#include "support/temp_dir.h"
#include "updatefeed/feed.h"
#include "updatefeed/fixtures.h"
#include "viewerapp/window/desk_startup_services.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace viewerapp {
namespace {

// 64 hex digits, the length that decodes to a key. It serves where the check is faked, so no
// signature is verified with it.
const std::string kKeyHex(64, 'a');

// Standard-log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The writer is shared by the process and captures this object, so the object must stay in
    // place until the destructor puts the previous writer back. Captured lines are not passed on
    // to that one.
    previous_ = base::StandardLog::exchangeWriter([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { base::StandardLog::exchangeWriter(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  base::LogWriter previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Fills in just what the tests look at: the version appears in logs and reports, and the bundle
// text shows which update reached apply.
selfupdate::Update offered(const std::string& version) {
  selfupdate::Update update;
  update.manifest.Version = version;
  update.bundle = "zip bytes of " + version;
  return update;
}

// Time that moves only when the checker sleeps; the checker ends at the sleep after `lastSleep`.
struct VirtualTime {
  base::Duration now{0};
  std::vector<base::Duration> sleeps;
  // How many sleeps may succeed. With 1, a checker that sleeps 20 s and then 6 h records both, but
  // the second returns false and now stays at 20 s.
  size_t lastSleep = 0;
  std::function<void(base::Duration now)> onTick;

  std::function<bool(base::Duration)> sleeper() {
    // Captures this object, so it must outlive the checker's run and not move.
    return [this](base::Duration d) {
      // Noted before the limit is tested, so the refused sleep that ends the checker shows in the
      // list too.
      sleeps.push_back(d);
      if (sleeps.size() > lastSleep) return false;
      // Time moves before onTick runs, so the hook sees the moment the sleep ends and can change
      // state before the checker looks again.
      now += d;
      if (onTick) onTick(now);
      return true;
    };
  }
};

TEST(UpdateChecker, ChecksAt20sThenEvery6hAndInstallsOnlyOnceNoSessionIsConnected) {
  testsupport::TempDir temp;
  updatefeed::writeBundle(temp.file("Apps/Z.app"), "org.zvn.viewer", "running");
  // A leftover of an earlier install beside the running bundle, which the checker has to clear
  // away.
  fs::create_directories(temp.file("Apps/Z.app.old/Contents"));

  LiveRegistry registry;
  // A session is connected from the start, so the update found by the third check has to wait.
  registry.markActive("id:1234567890", true);
  // The third check falls at 20 s + 12 h; 40 s later lies between the second and third 15 s steps
  // of the wait.
  const base::Duration lastLeaves = 20s + 12h + 40s;
  VirtualTime time;
  // Enough for 20 s, 6 h, 6 h and three steps of 15 s; the seventh sleep ends the run.
  time.lastSleep = 6;
  bool oldRemovedBeforeTheFirstWait = false;
  time.onTick = [&](base::Duration now) {
    // The first tick runs inside the first sleep, so a directory that is gone by now was removed
    // before the checker waited at all.
    if (time.sleeps.size() == 1) oldRemovedBeforeTheFirstWait = !fs::exists(temp.file("Apps/Z.app.old"));
    // Ticks come 15, 30 and 45 s after the third check. The one at 45 s is the first past the 40 s
    // mark, so the session leaves there.
    if (now >= lastLeaves && registry.anyActive()) registry.markActive("id:1234567890", false);
  };

  std::vector<base::Duration> checkedAt;
  std::vector<std::string> checkedURLs;
  std::vector<base::Duration> appliedAt;
  std::vector<std::string> applied;
  UpdateCheckerOptions options;
  options.server = "https://updates.zvn.example/";
  options.keyHex = kKeyHex;
  options.registry = &registry;
  options.sleep = time.sleeper();
  options.applyOptions.executablePath = temp.file("Apps/Z.app/Contents/MacOS/zvn-viewer");
  // Answers with no update, then an error, then an update, to show that neither of the first two
  // stops the schedule.
  options.check = [&](const base::http::Client& client, const std::string& url, const selfupdate::VerificationKey& key,
                      std::string_view version) -> base::Result<std::optional<selfupdate::Update>> {
    EXPECT_EQ(client.options().timeout, 60s);
    EXPECT_EQ(key, *selfupdate::decodeVerificationKey(kKeyHex));
    EXPECT_EQ(version, "3.0.35");
    checkedAt.push_back(time.now);
    checkedURLs.push_back(url);
    if (checkedAt.size() == 1) return std::optional<selfupdate::Update>();
    if (checkedAt.size() == 2) return base::fail(std::string("manifest status 503"));
    return std::optional<selfupdate::Update>(offered("3.0.36"));
  };
  options.apply = [&](std::string_view zip) -> base::Status {
    appliedAt.push_back(time.now);
    applied.emplace_back(zip);
    return base::fail(std::string("install new app: refused"));  // dropped; the next check is 6 h on
  };

  LogCapture log;
  runViewerUpdateChecker(options);

  EXPECT_TRUE(oldRemovedBeforeTheFirstWait);
  EXPECT_EQ(checkedAt, (std::vector<base::Duration>{20s, 20s + 6h, 20s + 12h}));
  // The server was given with a trailing slash, which must not be doubled in the address.
  EXPECT_EQ(checkedURLs.front(), "https://updates.zvn.example/apps/version-viewer-linux-app.json");
  // 20 s before the first check, 6 h between checks, 15 s steps while a session is connected, and
  // a full 6 h again after the refused install: the update is not retried from memory.
  EXPECT_EQ(time.sleeps, (std::vector<base::Duration>{20s, 6h, 6h, 15s, 15s, 15s, 6h}));
  ASSERT_EQ(appliedAt.size(), 1u);
  EXPECT_GE(appliedAt[0], lastLeaves);
  // Applied at the 45 s tick, which is 5 s after the 40 s mark.
  EXPECT_LE(appliedAt[0] - lastLeaves, 15s) << "within one 15 s step of the last session leaving";
  EXPECT_EQ(applied, (std::vector<std::string>{"zip bytes of 3.0.36"}));
  const auto lines = log.lines();
  // The empty check, the failed check and the refused install add nothing to the standard log; the
  // one line announces the install.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("viewer auto-update: applying v3.0.36 and restarting\n"), std::string::npos) << lines[0];
}

// The bad keys cover text that is not hex, too few digits, 64 characters with a wrong last one,
// and 66 digits, one byte too long. The last row has a good key and no server.
TEST(UpdateChecker, ABadKeyOrNoServerEndsItWithNothingFetched) {
  for (const auto& [key, server] : std::vector<std::pair<std::string, std::string>>{
           {"", "https://u.example"}, {"abc", "https://u.example"}, {std::string(63, 'a') + "z", "https://u.example"},
           {std::string(66, 'a'), "https://u.example"}, {kKeyHex, ""}}) {
    VirtualTime time;
    // A bound for the failing case: a checker that wrongly went on would stop after 100 sleeps and
    // fail the expectations instead of running forever.
    time.lastSleep = 100;
    int checks = 0;
    std::vector<std::string> quiet;
    UpdateCheckerOptions options;
    options.server = server;
    // The row without key text gets a stand-by that is not hex, so the search below has something
    // to look for; an empty needle is found in every line.
    options.keyHex = key.empty() ? "not hex" : key;
    options.sleep = time.sleeper();
    options.check = [&](auto&&...) -> base::Result<std::optional<selfupdate::Update>> {
      ++checks;
      return std::optional<selfupdate::Update>();
    };
    options.quiet = [&](std::string_view line) { quiet.emplace_back(line); };
    runViewerUpdateChecker(options);
    EXPECT_EQ(checks, 0) << key;
    // The settings are judged before the first wait, not when the first check is due.
    EXPECT_TRUE(time.sleeps.empty()) << key;
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].find(key.empty() ? "not hex" : key), std::string::npos) << "the key is never logged";
  }
}

// Each row gives the outcome of check and apply and the exact reports expected, in order. The row
// without a feed shows that the server is looked at before the key, since it does not report an
// invalid key. Error details such as the signature or identity text stay out of the reports, which
// carry a short sentence.
TEST(UpdateChecker, TextsOfACheckOnRequest) {
  const struct {
    const char* name;
    std::string key;
    base::Result<std::optional<selfupdate::Update>> check;
    base::Status apply;
    std::vector<std::string> reports;
    // Has a default, so a row names a server just where it differs.
    std::string server = "https://u.example";
  } cases[] = {
      {"bad key", "00ff", std::optional<selfupdate::Update>(), base::ok(), {"update key is invalid"}},
      // A build that names no feed has no key to be invalid either: it says so in one sentence.
      {"no feed in this build", "", std::optional<selfupdate::Update>(), base::ok(),
       {"This build does not check for updates."}, ""},
      {"check fails", kKeyHex, base::fail(std::string("manifest signature invalid — refusing update")), base::ok(),
       {"update check failed"}},
      {"up to date", kKeyHex, std::optional<selfupdate::Update>(), base::ok(), {"v3.0.35 — up to date"}},
      {"install fails", kKeyHex, std::optional<selfupdate::Update>(offered("3.0.36")),
       base::fail(std::string("update bundle identity mismatch: have \"a\", got \"b\"")),
       {"installing v3.0.36…", "update failed to apply"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> reports;
    int checks = 0;
    UpdateCheckerOptions options;
    options.server = c.server;
    options.keyHex = c.key;
    options.check = [&](auto&&...) {
      ++checks;
      return c.check;
    };
    options.apply = [&](std::string_view) { return c.apply; };
    options.quiet = [](std::string_view) {};
    checkViewerUpdateNow([&](std::string text) { reports.push_back(std::move(text)); }, options);
    EXPECT_EQ(reports, c.reports) << c.name;
    // Rows with an unusable key must stop before the check; the others check exactly once.
    EXPECT_EQ(checks, c.key == kKeyHex ? 1 : 0) << c.name;
  }
}

// A real feed over loopback HTTPS, a real check and a real install into a fake installed bundle.
class UpdateFeedTest : public ::testing::Test {
 protected:
  // The order matters: the certificates come first, then the server context made from them, then
  // the feed that uses it. The manifest goes in last, as it needs the feed's address and the
  // checksum of the finished archive.
  void SetUp() override {
    auto pki = wstest::makeTestPki(temp_.path());
    ASSERT_TRUE(pki) << pki.error().text();
    auto context = wstest::serverContext(*pki);
    ASSERT_TRUE(context) << context.error().text();
    context_ = std::move(*context);
    // OpenSSL reads its default CA file from this variable, so the real client accepts the test
    // certificate while the fixture lives.
    trust_.emplace("SSL_CERT_FILE", pki->caFile);
    feed_.emplace(context_.get());
    updatefeed::writeBundle(bundle_, "org.zvn.viewer", "3.0.35 binary");
    // Taken before any update runs, to compare with the bundle or its .old copy afterwards.
    before_ = updatefeed::snapshot(bundle_);
    zip_ = updatefeed::makeZip(updatefeed::bundleEntries("ZVN Viewer.app", "org.zvn.viewer", "3.0.36 binary"));
    feed_->put("/builds/zvn-viewer-3.0.36.zip", {.body = zip_});
    feed_->put(kManifestPath, {.body = key_.manifestJSON("3.0.36", feed_->url("/builds/zvn-viewer-3.0.36.zip"),
                                                         selfupdate::sha256Hex(zip_))});
  }

  // Leaves check and apply unset, so the real ones run; the relaunch is replaced, because a real
  // exec would replace the test process.
  UpdateCheckerOptions options() {
    UpdateCheckerOptions o;
    o.server = feed_->url("");
    o.keyHex = key_.publicHex();
    o.applyOptions.executablePath = bundle_ + "/Contents/MacOS/zvn-viewer";
    o.applyOptions.arguments = {"-host", "10.1.2.3"};
    o.applyOptions.exec = [this](const std::string& path, const std::vector<std::string>& argv) {
      relaunched_.push_back(path);
      // Skips argv[0] and relies on it being there; the path is recorded separately just before.
      relaunched_.insert(relaunched_.end(), argv.begin() + 1, argv.end());
      return base::ok();
    };
    o.applyOptions.quiet = [](std::string_view) {};
    o.quiet = [](std::string_view) {};
    return o;
  }

  testsupport::TempDir temp_;
  // Declared before feed_, which works with its raw pointer, so it is destroyed after the feed.
  ws::SslCtxPtr context_;
  std::optional<testsupport::ScopedEnv> trust_;
  std::optional<updatefeed::Feed> feed_;
  updatefeed::SigningKey key_;
  // Initialised from temp_, which therefore has to be declared above it.
  const std::string bundle_ = temp_.file("Applications/ZVN Viewer.app");
  updatefeed::Tree before_;
  std::string zip_;
  std::vector<std::string> relaunched_;
};

TEST_F(UpdateFeedTest, TheBackgroundCheckerInstallsANewerSignedBuildAndRelaunchesIt) {
  VirtualTime time;
  time.lastSleep = 1;
  UpdateCheckerOptions o = options();
  o.sleep = time.sleeper();
  // No session is marked active, so the update goes in straight after the check, without a 15 s
  // step.
  LiveRegistry idle;
  o.registry = &idle;
  runViewerUpdateChecker(o);

  EXPECT_EQ(relaunched_, (std::vector<std::string>{bundle_ + "/Contents/MacOS/zvn-viewer", "-host", "10.1.2.3"}));
  // A snapshot entry is the file mode followed by the content, so this also proves that the new
  // program is executable.
  EXPECT_EQ(updatefeed::snapshot(bundle_).at("Contents/MacOS/zvn-viewer"), "100755 3.0.36 binary");
  // The replaced bundle is kept whole under .old; clearing it is left to a later checker run, as
  // the schedule test shows.
  EXPECT_EQ(updatefeed::snapshot(bundle_ + ".old"), before_);
  EXPECT_EQ(feed_->requested(), (std::vector<std::string>{kManifestPath, "/builds/zvn-viewer-3.0.36.zip"}));
}

TEST_F(UpdateFeedTest, OnRequestARefusedFeedChangesNothing) {
  std::vector<std::string> reports;
  auto report = [&](std::string text) { reports.push_back(std::move(text)); };

  // A bundle that does not match its checksum.
  feed_->put("/builds/zvn-viewer-3.0.36.zip", {.body = zip_ + "tampered"});
  // The manifest still carries the checksum of the unchanged archive, so the extra bytes must make
  // the check fail.
  checkViewerUpdateNow(report, options());
  // A manifest signed by someone else.
  updatefeed::SigningKey stranger;
  feed_->put(kManifestPath, {.body = stranger.manifestJSON("3.0.36", feed_->url("/builds/zvn-viewer-3.0.36.zip"),
                                                           selfupdate::sha256Hex(zip_))});
  checkViewerUpdateNow(report, options());
  // An archive with another identity, correctly signed.
  const std::string other = updatefeed::makeZip(updatefeed::bundleEntries("ZVN Viewer.app", "org.other", "x"));
  feed_->put("/builds/other.zip", {.body = other});
  feed_->put(kManifestPath,
             {.body = key_.manifestJSON("3.0.36", feed_->url("/builds/other.zip"), selfupdate::sha256Hex(other))});
  // Signature and checksum are right this time, so the check passes and the refusal comes from the
  // install, which compares the bundle's identity with the installed one. That is why "installing"
  // is reported before the failure.
  checkViewerUpdateNow(report, options());

  // Three requests give four reports, as the last one got as far as installing.
  EXPECT_EQ(reports, (std::vector<std::string>{"update check failed", "update check failed", "installing v3.0.36…",
                                               "update failed to apply"}));
  EXPECT_TRUE(relaunched_.empty());
  // A refusal must leave the installed bundle untouched: same tree, no .old beside it and no
  // relaunch.
  EXPECT_EQ(updatefeed::snapshot(bundle_), before_);
  EXPECT_FALSE(fs::exists(bundle_ + ".old"));

  // The same version, correctly signed: up to date.
  feed_->put(kManifestPath,
             {.body = key_.manifestJSON("3.0.35", feed_->url("/builds/zvn-viewer-3.0.36.zip"), selfupdate::sha256Hex(zip_))});
  reports.clear();
  checkViewerUpdateNow(report, options());
  EXPECT_EQ(reports, (std::vector<std::string>{"v3.0.35 — up to date"}));
}

TEST(UpdateChecker, TheProgramsStartUpServicesRunTheChecker) {
  int checks = 0;
  VirtualTime time;
  time.lastSleep = 1;
  UpdateCheckerOptions options;
  options.server = "https://u.example";
  options.keyHex = kKeyHex;
  options.sleep = time.sleeper();
  options.check = [&](auto&&...) -> base::Result<std::optional<selfupdate::Update>> {
    ++checks;
    return std::optional<selfupdate::Update>();
  };
  deskServices desk;  // unresolved: the checker never reaches the window
  // The options handed in here must reach the checker; the faked check and sleeper show that they
  // do.
  DeskStartupServices services(desk, {}, options);
  services.runUpdateChecker();
  // Read straight after the call: runUpdateChecker returns when the checker has ended, at the
  // refused second sleep.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(time.sleeps, (std::vector<base::Duration>{20s, 6h}));
}

}  // namespace
}  // namespace viewerapp
