/*
 * Runs selfupdate::Apply and its helpers on a real bundle tree in a temp folder, with update
 * archives built in memory. The exec callback in the options records the relaunch and returns, so
 * the test process survives it and can look at the folder afterwards. Each fixture test starts
 * from the bundle that SetUp writes and compares later snapshots with original_, which makes a
 * refused or rolled-back update visible as any difference in the tree. The last test needs no
 * bundle and passes property-list text straight to readBundleIdentifier.
 */
#include "selfupdate/apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/format.h"
#include "selfupdate/bundle.h"
#include "support/temp_dir.h"
#include "updatefeed/fixtures.h"

namespace fs = std::filesystem;

namespace {

using updatefeed::file;
using updatefeed::folder;

// An installed bundle "<temp>/Apps/ZVN Viewer.app" running its "Contents/MacOS/zvn-viewer",
// with an exec stand-in that records instead of replacing the process.
class ApplyTest : public ::testing::Test {
 protected:
  // Order matters: an ofstream creates no folders, so Apps has to exist through writeBundle before
  // the neighbour file is opened. The snapshot comes last and is the baseline for "nothing
  // changed".
  void SetUp() override {
    updatefeed::writeBundle(bundle_, "org.zvn.viewer", "old binary");
    std::ofstream(temp_.file("Apps/neighbour.txt")) << "stays";
    original_ = updatefeed::snapshot(bundle_);
  }

  // Returns a fresh value on each call, so a test can alter one copy without touching the next.
  // Both callbacks capture this, so the options must not outlive the fixture.
  selfupdate::ApplyOptions options() {
    selfupdate::ApplyOptions o;
    o.executablePath = bundle_ + "/Contents/MacOS/zvn-viewer";
    o.arguments = {"-connect", "-e2e", "SECRET-KEY"};
    o.exec = [this](const std::string& path, const std::vector<std::string>& argv) -> base::Status {
      // A record is the path followed by the whole argv. Entry 0 is what would be executed and
      // entry 1 is argv[0], which is why the executable shows up twice in the expected list.
      execs_.push_back(argv);
      execs_.back().insert(execs_.back().begin(), path);
      // Read when the callback runs, so a test can set execResult_ before or after it calls
      // options(). Left at its default it counts as success, and Apply then returns to the test.
      return execResult_;
    };
    o.quiet = [this](std::string_view line) { quiet_.emplace_back(line); };
    return o;
  }

  // No workspace is left in the bundle's folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.file("Apps"))) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the start, so this is a prefix test. The iterator
      // does not descend, so only direct entries of Apps are looked at.
      if (name.rfind(selfupdate::kWorkspacePrefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Must stay declared before bundle_, whose initializer calls temp_.file; members are initialized
  // in declaration order.
  testsupport::TempDir temp_;
  const std::string bundle_ = temp_.file("Apps/ZVN Viewer.app");
  updatefeed::Tree original_;
  std::vector<std::vector<std::string>> execs_;
  base::Status execResult_;
  std::vector<std::string> quiet_;
};

// The archive's folder has another name than the installed one, yet the result is expected at
// bundle_: the installed path is kept and the archive's name is dropped.
TEST_F(ApplyTest, AVerifiedBundleIsSwappedInAndRelaunchedWithTheSameArguments) {
  // An old bundle from an earlier update is replaced by this one's.
  fs::create_directories(bundle_ + ".old/Contents");
  // If the earlier .old folder were merged with the new one instead of replaced, this file would
  // show up in the snapshot of .old and break its equality with original_.
  std::ofstream(bundle_ + ".old/Contents/stale") << "stale";

  const std::string zip = updatefeed::makeZip(updatefeed::bundleEntries("ZVN Viewer 3.0.36.app", "org.zvn.viewer", "new binary"));
  auto applied = selfupdate::Apply(zip, options());
  ASSERT_TRUE(applied) << applied.error().text();

  const std::string executable = bundle_ + "/Contents/MacOS/zvn-viewer";
  ASSERT_EQ(execs_.size(), 1u);
  EXPECT_EQ(execs_[0], (std::vector<std::string>{executable, executable, "-connect", "-e2e", "SECRET-KEY"}));
  const updatefeed::Tree installed = updatefeed::snapshot(bundle_);
  // A snapshot value is the mode followed by the content, or by an arrow and the target for a
  // link. So these two lines also check that the executable bit and the link survive unpacking.
  EXPECT_EQ(installed.at("Contents/MacOS/zvn-viewer"), "100755 new binary");
  EXPECT_EQ(installed.at("Contents/Current"), "120777 -> MacOS/zvn-viewer");
  EXPECT_EQ(updatefeed::snapshot(bundle_ + ".old"), original_);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(base::exists(temp_.file("Apps/neighbour.txt")));

  // Steps that do not apply here say so and never read as passed; no argument is logged.
  EXPECT_EQ(quiet_, (std::vector<std::string>{"update: code-signature check not applicable on linux",
                                              "update: Gatekeeper assessment not applicable on linux"}));
  for (const std::string& line : quiet_) {
    EXPECT_EQ(line.find("passed"), std::string::npos);
    EXPECT_EQ(line.find("SECRET"), std::string::npos);
  }
  std::string output;
  // Asks for the outcome value itself, since the log lines above show only the wording.
  // NotApplicable keeps a skipped step apart from one that ran.
  EXPECT_EQ(selfupdate::verifyCodeSignature(bundle_, output, [](std::string_view) {}), selfupdate::StepOutcome::NotApplicable);
  EXPECT_EQ(selfupdate::assessGatekeeper(bundle_, output, [](std::string_view) {}), selfupdate::StepOutcome::NotApplicable);

  // The next start removes the old bundle.
  selfupdate::CleanupOld(options());
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing and fail the check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ + ".old")));
  EXPECT_EQ(updatefeed::snapshot(bundle_), installed);
}

// Each row is an archive with one thing wrong. The cases share one installed bundle with no reset
// between them, so a case that changed it would also upset those after it.
TEST_F(ApplyTest, RefusedUpdatesLeaveTheRunningBundleAlone) {
  using updatefeed::bundleEntries;
  auto both = bundleEntries("A.app", "org.zvn.viewer", "a");
  for (auto& entry : bundleEntries("B.app", "org.zvn.viewer", "b")) both.push_back(entry);
  auto binaryPlist = bundleEntries("A.app", "org.zvn.viewer", "a");
  // Entry 2 of bundleEntries is the Info.plist, and the no-property-list case below relies on the
  // same position. The length of 11 is 8 characters plus 3 raw bytes and has to follow any change
  // to the literal.
  binaryPlist[2].content = std::string("bplist00\xd1\x01\x02", 11);
  auto noPlist = bundleEntries("A.app", "org.zvn.viewer", "a");
  noPlist.erase(noPlist.begin() + 2);
  const struct {
    const char* name;
    std::string zip;
    // Compared as a prefix, so a row may stop where the text starts to vary, as after "open " or
    // the last "(".
    std::string want;
  } cases[] = {
      {"two bundles", updatefeed::makeZip(both), "update archive must contain exactly one top-level .app (found 2)"},
      {"no bundle", updatefeed::makeZip({folder("A/"), file("A/x", "x")}),
       "update archive must contain exactly one top-level .app (found 0)"},
      {"a file named .app", updatefeed::makeZip({file("A.app", "not a folder")}),
       "update archive must contain exactly one top-level .app (found 0)"},
      {"another identity", updatefeed::makeZip(bundleEntries("A.app", "org.other", "a")),
       "update bundle identity mismatch: have \"org.zvn.viewer\", got \"org.other\""},
      {"binary property list", updatefeed::makeZip(binaryPlist),
       "read update bundle identity: info.plist: binary property lists are not read"},
      {"no property list", updatefeed::makeZip(noPlist), "read update bundle identity: open "},
      {"hostile entry", updatefeed::makeZip({folder("A.app/"), file("A.app/../../evil", "x")}),
       "unpack update: entry name has a \"..\" part (A.app/../../evil)"},
      {"not a zip", "PK\x03\x04 but nothing more", "unpack update: not a readable zip archive ("},
  };
  for (const auto& c : cases) {
    auto applied = selfupdate::Apply(c.zip, options());
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error().text().rfind(c.want, 0), 0u) << c.name << ": " << applied.error().text();
    EXPECT_EQ(updatefeed::snapshot(bundle_), original_) << c.name;
    EXPECT_FALSE(fs::exists(bundle_ + ".old")) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
    EXPECT_FALSE(fs::exists(temp_.file("evil"))) << c.name;
  }
  // Checked once after the loop, because execs_ collects over all cases: none of them may get as
  // far as the relaunch.
  EXPECT_TRUE(execs_.empty());
}

// The single recorded exec shows that the update got as far as the relaunch. The match with
// original_ therefore proves a rollback, not an early refusal.
TEST_F(ApplyTest, AFailedRelaunchPutsTheRunningBundleBackByteForByte) {
  execResult_ = base::fail(std::string("exec: no such file or directory"));
  auto applied = selfupdate::Apply(updatefeed::makeZip(updatefeed::bundleEntries("N.app", "org.zvn.viewer", "new")), options());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "relaunch updated app: exec: no such file or directory");
  EXPECT_EQ(execs_.size(), 1u);
  EXPECT_EQ(updatefeed::snapshot(bundle_), original_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ + ".old")));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ApplyTest, OneInstallAtATime) {
  const std::string zip = updatefeed::makeZip(updatefeed::bundleEntries("N.app", "org.zvn.viewer", "new"));
  std::string second;
  selfupdate::ApplyOptions o = options();
  // The second Apply runs inside the first one's exec callback, while the first is still in
  // progress, so the overlap is certain without threads. The inner call uses plain options(),
  // whose exec only records, so it cannot recurse.
  o.exec = [&](const std::string&, const std::vector<std::string>&) -> base::Status {
    auto again = selfupdate::Apply(zip, options());
    second = again ? "installed twice" : again.error().text();
    return base::ok();
  };
  ASSERT_TRUE(selfupdate::Apply(zip, o));
  EXPECT_EQ(second, "update already in progress");
  // The turn is given back once an install ends.
  EXPECT_TRUE(selfupdate::Apply(zip, options()));
}

TEST_F(ApplyTest, TheRunningProgramMustBeInsideABundleWithAnIdentity) {
  // Only the folder is made, not the program: the path alone is enough for the refusal. The folder
  // is used again for the link below.
  fs::create_directories(temp_.file("build/bin"));
  selfupdate::ApplyOptions o = options();
  o.executablePath = temp_.file("build/bin/zvn-viewer");
  const std::string zip = updatefeed::makeZip(updatefeed::bundleEntries("N.app", "org.zvn.viewer", "new"));
  auto applied = selfupdate::Apply(zip, o);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "running executable is not inside a .app bundle");
  EXPECT_FALSE(selfupdate::runningAppBundle("", "/"));

  // A link to the executable counts where it leads; a relative path from the start folder.
  fs::create_symlink(bundle_ + "/Contents/MacOS/zvn-viewer", temp_.file("build/bin/viewer-link"));
  auto found = selfupdate::runningAppBundle("build/bin/viewer-link", temp_.path());
  ASSERT_TRUE(found) << found.error().text();
  // The expected side is made canonical too, since the temp folder's own path may contain links
  // that runningAppBundle resolves.
  EXPECT_EQ(found->bundle, fs::canonical(bundle_).string());
  EXPECT_EQ(found->inner, "Contents/MacOS/zvn-viewer");

  // Comes last because it damages the installed bundle. The archive is still valid, so the error
  // must come from the running bundle's side.
  fs::remove(bundle_ + "/Contents/Info.plist");
  applied = selfupdate::Apply(zip, options());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text().rfind("read current bundle identity: ", 0), 0u) << applied.error().text();
}

TEST_F(ApplyTest, CleanupOldRemovesLinksNotWhatTheyPointAt) {
  fs::create_directories(temp_.file("precious"));
  std::ofstream(temp_.file("precious/keep.txt")) << "keep";
  fs::create_directories(bundle_ + ".old/Contents");
  // If cleanup followed this link while deleting the tree, keep.txt would be gone.
  fs::create_directory_symlink(temp_.file("precious"), bundle_ + ".old/Contents/link");
  selfupdate::CleanupOld(options());
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ + ".old")));
  EXPECT_TRUE(base::exists(temp_.file("precious/keep.txt")));

  // Now .old itself is the link. Creating it needs the path to be free, so this step depends on
  // the first cleanup having worked.
  fs::create_directory_symlink(temp_.file("precious"), bundle_ + ".old");
  selfupdate::CleanupOld(options());
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ + ".old")));
  EXPECT_TRUE(base::exists(temp_.file("precious/keep.txt")));
  EXPECT_EQ(updatefeed::snapshot(bundle_), original_);
}

TEST(InfoPlist, ReadsTheIdentifierOfAnXmlPropertyList) {
  EXPECT_EQ(*selfupdate::readBundleIdentifier(updatefeed::infoPlist("org.zvn.viewer")), "org.zvn.viewer");
  EXPECT_EQ(*selfupdate::readBundleIdentifier(
                "<plist><dict><key>CFBundleIdentifier</key><string>\n  org.zvn.viewer \n</string></dict></plist>"),
            "org.zvn.viewer");
  // Covers a binary list, a missing key, a value that is not a string, a top level that is not a
  // dict, an unclosed document and plain text.
  for (const char* bad : {"bplist00...", "<plist><dict><key>CFBundleName</key><string>x</string></dict></plist>",
                          "<plist><dict><key>CFBundleIdentifier</key><integer>1</integer></dict></plist>",
                          "<plist><array/></plist>", "<plist><dict>", "not xml at all"}) {
    EXPECT_FALSE(selfupdate::readBundleIdentifier(bad)) << bad;
  }
}

}  // namespace
