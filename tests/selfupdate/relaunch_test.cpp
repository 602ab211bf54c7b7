// A whole update in real processes: an installed program (the probe, copied into a bundle)
// finds a newer signed build on a loopback HTTPS feed, installs it and execs it with its own
// arguments; the new bundle's executable says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "selfupdate/manifest.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "updatefeed/feed.h"
#include "updatefeed/fixtures.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(Relaunch, AnInstalledProgramUpdatesItselfAndExecsTheNewBuild) {
  testsupport::TempDir temp;
  auto pki = wstest::makeTestPki(temp.path());
  ASSERT_TRUE(pki) << pki.error().text();
  auto context = wstest::serverContext(*pki);
  ASSERT_TRUE(context) << context.error().text();
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki->caFile);
  updatefeed::Feed feed(context->get());
  updatefeed::SigningKey key;

  const std::string bundle = temp.file("Applications/ZVN Viewer.app");
  fs::create_directories(bundle + "/Contents/MacOS");
  ASSERT_TRUE(base::writeFile(bundle + "/Contents/Info.plist", updatefeed::infoPlist("org.zvn.viewer")));
  fs::copy_file(ZVN_SELFUPDATE_PROBE, bundle + "/Contents/MacOS/zvn-viewer");

  auto entries = updatefeed::bundleEntries("ZVN Viewer.app", "org.zvn.viewer", "");
  entries[3].content = "#!/bin/sh\necho \"relaunched as $0 with:\" \"$@\"\n";
  const std::string zip = updatefeed::makeZip(entries);
  feed.put("/b.zip", {.body = zip});
  feed.put("/m.json", {.body = key.manifestJSON("3.0.36", feed.url("/b.zip"), selfupdate::sha256Hex(zip))});

  auto run = base::runCapture({bundle + "/Contents/MacOS/zvn-viewer", feed.url("/m.json"), key.publicHex(), "3.0.35",
                               "-host", "10.1.2.3"},
                              60s);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_TRUE(run->status.success()) << run->output;
  EXPECT_EQ(run->output, "relaunched as " + bundle + "/Contents/MacOS/zvn-viewer with: " + feed.url("/m.json") + " " +
                             key.publicHex() + " 3.0.35 -host 10.1.2.3\n");
  EXPECT_TRUE(fs::exists(bundle + ".old/Contents/MacOS/zvn-viewer"));

  // Run again: the new build is a script now; the old one's copy of the probe still checks.
  auto again = base::runCapture({bundle + ".old/Contents/MacOS/zvn-viewer", feed.url("/m.json"), key.publicHex(), "3.0.36"}, 60s);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->output, "up to date\n");
}

}  // namespace
