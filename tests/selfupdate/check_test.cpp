/*
 * Runs selfupdate::Check against a loopback HTTPS feed, from fetching the manifest to hashing the
 * bundle. The fixture signs manifests with a key of its own, and the installed version is fixed at
 * 3.0.35. A check ends in an error, in an empty optional when nothing newer is offered, or in an
 * update holding the manifest and the bundle bytes. The feed's request list shows how far a check
 * went, which is how the tests prove that a bundle was not fetched. The last test calls
 * downloadProgressing directly.
 */
#include "selfupdate/check.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/temp_dir.h"
#include "updatefeed/fixtures.h"
#include "updatefeed/feed.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kManifestPath = "/apps/version-viewer-linux-app.json";

// A loopback HTTPS feed whose CA the client trusts, and a signing key of the test's own.
class CheckTest : public ::testing::Test {
 protected:
  // Each step needs the one before: the certificates, then the server context made from them, then
  // the trusted CA file and the feed. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    auto pki = wstest::makeTestPki(temp_.path());
    ASSERT_TRUE(pki) << pki.error().text();
    pki_ = *pki;
    auto context = wstest::serverContext(pki_);
    ASSERT_TRUE(context) << context.error().text();
    context_ = std::move(*context);
    trust_.emplace("SSL_CERT_FILE", pki_.caFile);
    feed_.emplace(context_.get());
  }

  // Serves a signed manifest offering `version` and the bundle `zip` (its hash unless given).
  void offer(const std::string& version, const std::string& zip, std::optional<std::string> sha = std::nullopt) {
    // The hash goes into the signed manifest as given. Passing a wrong sha therefore yields a
    // valid signature over a wrong hash, which gets past the signature check and fails only at the
    // bundle.
    feed_->put("/b/update.zip", {.body = zip});
    feed_->put(kManifestPath, {.body = key_.manifestJSON(version, feed_->url("/b/update.zip"),
                                                         sha.value_or(selfupdate::sha256Hex(zip)))});
  }

  base::Result<std::optional<selfupdate::Update>> check(const selfupdate::CheckOptions& options = {}) {
    return selfupdate::Check(client_, feed_->url(kManifestPath), key_.publicKey(), "3.0.35", options);
  }

  // Gives a fixed text on success, so a check that wrongly succeeds shows up as a plain mismatch
  // and error() is not called on a good result.
  static std::string errorOf(const base::Result<std::optional<selfupdate::Update>>& result) {
    return result ? std::string("<no error>") : result.error().text();
  }

  testsupport::TempDir temp_;
  wstest::TestPki pki_;
  // Declared before feed_, which is given only the raw pointer; members are destroyed in reverse
  // order, so the context outlives the feed.
  ws::SslCtxPtr context_;
  std::optional<testsupport::ScopedEnv> trust_;
  std::optional<updatefeed::Feed> feed_;
  updatefeed::SigningKey key_;
  // Constructed before SetUp sets SSL_CERT_FILE, so these tests rely on the CA file being looked
  // up when a request is made.
  const base::http::Client client_{{.timeout = 60s}};
  const std::string zip_ = updatefeed::makeZip(updatefeed::bundleEntries("ZVN Viewer.app", "org.zvn.viewer", "v36"));
};

TEST_F(CheckTest, ANewerSignedBuildIsDownloadedAndVerified) {
  offer("3.0.36", zip_);
  auto update = check();
  ASSERT_TRUE(update) << update.error().text();
  ASSERT_TRUE(*update);
  EXPECT_EQ((*update)->manifest.Version, "3.0.36");
  EXPECT_TRUE((*update)->bundle == zip_);

  // The hash compares ignoring case.
  std::string upper = selfupdate::sha256Hex(zip_);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Guards the case itself: a hash without letters would be unchanged by toupper, and the check
  // below would then prove nothing.
  ASSERT_NE(upper, selfupdate::sha256Hex(zip_));
  offer("3.0.35.1", zip_, upper);
  update = check();
  ASSERT_TRUE(update) << update.error().text();
  EXPECT_TRUE(*update);
}

TEST_F(CheckTest, TheSameVersionOffersNothingAndFetchesNoBundle) {
  offer("3.0.35.0", zip_);
  auto update = check();
  ASSERT_TRUE(update) << update.error().text();
  EXPECT_FALSE(*update);
  EXPECT_EQ(feed_->requested(), (std::vector<std::string>{kManifestPath}));
}

TEST_F(CheckTest, ManifestsThatAreRefused) {
  updatefeed::SigningKey stranger;
  const std::string url = feed_->url("/b/update.zip");
  const std::string sha = selfupdate::sha256Hex(zip_);
  const std::string valid = key_.manifestJSON("3.0.36", url, sha);
  // The rows signed by a stranger with the same or an older version must still report the
  // signature, so it is checked before the versions are compared. The oversized row swaps the
  // closing brace for 70000 bytes of padding and closes again: it is valid JSON as a whole and
  // fails only because reading stops at the limit.
  const struct {
    const char* name;
    updatefeed::Route manifest;
    std::string wantPrefix;
  } cases[] = {
      {"signed by another key", {.body = stranger.manifestJSON("3.0.36", url, sha)},
       "manifest signature invalid — refusing update"},
      {"bad signature, same version", {.body = stranger.manifestJSON("3.0.35", url, sha)},
       "manifest signature invalid — refusing update"},
      {"bad signature, older version", {.body = stranger.manifestJSON("2.0", url, sha)},
       "manifest signature invalid — refusing update"},
      {"signature not base64", {.body = base::replaceAll(valid, "\"sig\":\"", "\"sig\":\"*")},
       "manifest signature invalid — refusing update"},
      {"version changed after signing", {.body = base::replaceAll(valid, "3.0.36", "3.0.99")},
       "manifest signature invalid — refusing update"},
      {"over 64 KiB", {.body = valid.substr(0, valid.size() - 1) + ",\"pad\":\"" + std::string(70000, 'x') + "\"}"},
       "parse manifest: "},
      {"not JSON", {.body = "<html>moved</html>"}, "parse manifest: "},
      {"not found", {.status = 404, .body = "gone"}, "manifest status 404"},
  };
  for (const auto& c : cases) {
    // The bundle is available in every case, so a wrong fetch would succeed and show up in the
    // request count.
    feed_->put("/b/update.zip", {.body = zip_});
    feed_->put(kManifestPath, c.manifest);
    // The feed keeps its list across cases, so only the growth counts: one more request, the
    // manifest's.
    const size_t before = feed_->requested().size();
    auto update = check();
    EXPECT_EQ(errorOf(update).rfind(c.wantPrefix, 0), 0u) << c.name << ": " << errorOf(update);
    EXPECT_EQ(feed_->requested().size(), before + 1) << c.name << ": the bundle must not be fetched";
  }
}

TEST_F(CheckTest, BundlesThatAreRefused) {
  offer("3.0.36", zip_, selfupdate::sha256Hex(zip_ + "x"));
  EXPECT_EQ(errorOf(check()), "binary sha256 mismatch — refusing update");

  offer("3.0.36", zip_);
  // Has to follow offer(), which puts the bundle route back.
  feed_->remove("/b/update.zip");
  EXPECT_EQ(errorOf(check()), "binary status 404");

  // Cut at a shortened cap: the checksum then fails.
  offer("3.0.36", zip_);
  selfupdate::CheckOptions capped;
  capped.maxBundleBytes = 1000;
  EXPECT_EQ(errorOf(check(capped)), "binary sha256 mismatch — refusing update");

  offer("3.0.36", zip_);
  // Replaces the route that offer() just set. The feed sends 700 bytes and then pauses for 20 s,
  // far beyond the 300 ms limit below; the error repeats both 300ms and 700.
  feed_->put("/b/update.zip", {.body = zip_, .stallAfterBytes = 700, .stall = 20s});
  selfupdate::CheckOptions quick;
  quick.stall = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(check(quick)), "download stalled after 300ms with no data (700 bytes in)");
  // The 10 s bound lies between the 300 ms limit and the 20 s pause, so it fails if the check
  // waits the pause out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(CheckTest, AFeedThatCannotBeReachedOrTrusted) {
  offer("3.0.36", zip_);
  // Trusts a different CA for this test, so the connection fails before any manifest arrives,
  // although the offer is valid.
  testsupport::ScopedEnv untrusted("SSL_CERT_FILE", pki_.otherCaFile);
  EXPECT_EQ(errorOf(check()).rfind("fetch manifest: ", 0), 0u) << errorOf(check());
}

TEST(Download, OnlyHttpAndHttpsAndNoHeadMeansNoDownload) {
  auto got = selfupdate::downloadProgressing("file:///etc/passwd", 1000, 1s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text().rfind("download binary: ", 0), 0u) << got.error().text();

  updatefeed::Feed feed;
  feed.put("/slow", {.body = "x", .headDelay = 3s});
  selfupdate::DownloadOptions options;
  // Of the limits set here only this one is shorter than the feed's 3 s delay, so it has to be
  // what ends the download.
  options.headerTimeout = 300ms;
  got = selfupdate::downloadProgressing(feed.url("/slow"), 1000, 30s, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text().rfind("download binary: ", 0), 0u) << got.error().text();
}

}  // namespace
