/*
 * Runs the zip unpacker against archives built in memory, and calls its entry-name and link-target
 * checks directly. The end-to-end tests write the archive to disk, unpack it, then compare
 * snapshots that map each path to one string holding its mode and content. Refusals are checked
 * from two sides: the error text must give the expected reason, and a snapshot of everything
 * around the target folder must equal the one taken beforehand. The direct tests pin the
 * borderline names and targets that would be awkward to tell apart through a whole archive.
 */
#include "selfupdate/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "support/temp_dir.h"
#include "updatefeed/fixtures.h"

namespace fs = std::filesystem;

namespace {

using updatefeed::file;
using updatefeed::folder;
using updatefeed::link;
using updatefeed::ZipEntry;

// An archive written to <temp>/work/update.zip and unpacked into <temp>/work/unpacked, with a
// file beside the work folder that nothing may touch.
class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.file("work/unpacked"));
    std::ofstream(temp_.file("bystander.txt")) << "untouched";
  }
  // Writes the bytes to one fixed archive path, so a later call replaces the earlier archive. A
  // failed write is reported with EXPECT because ASSERT cannot be used in a function that returns
  // a value; unpacking is then still attempted.
  tl::expected<void, selfupdate::UnpackFailure> unpack(const std::string& zip, const selfupdate::UnpackLimits& limits = {}) {
    EXPECT_TRUE(base::writeFile(temp_.file("work/update.zip"), zip));
    return selfupdate::unpackZip(temp_.file("work/update.zip"), temp_.file("work/unpacked"), limits);
  }
  // Everything outside "unpacked".
  updatefeed::Tree outside() {
    // The archive is left out because unpack() creates it after the first snapshot is taken. The
    // prefix ends in a slash, so an entry for the "work/unpacked" folder itself stays in the
    // comparison and only its contents are dropped.
    updatefeed::Tree tree = updatefeed::snapshot(temp_.path());
    std::erase_if(tree, [](const auto& item) {
      return item.first.rfind("work/unpacked/", 0) == 0 || item.first == "work/update.zip";
    });
    return tree;
  }
  testsupport::TempDir temp_;
};

TEST_F(UnpackTest, AGoodBundleUnpacksWithItsModesAndLinks) {
  auto entries = updatefeed::bundleEntries("ZVN Viewer.app", "org.zvn.viewer", "new binary");
  // 04755 is set-user-ID plus 0755. The snapshot below must show 100755, so the 04000 bit has to
  // be lost on the way.
  entries.push_back(file("ZVN Viewer.app/Contents/MacOS/helper", "setuid helper", 04755));
  entries.push_back(link("ZVN Viewer.app/Contents/Frameworks/Lib", "../MacOS"));
  // S_IFREG alone has no permission bits; the file is still expected to come out readable, as
  // 0644.
  entries.push_back({"ZVN Viewer.app/Contents/plain.txt", "no unix mode", S_IFREG, false});
  auto done = unpack(updatefeed::makeZip(entries));
  ASSERT_TRUE(done) << done.error().error.text() << " (" << done.error().detail << ")";

  const updatefeed::Tree tree = updatefeed::snapshot(temp_.file("work/unpacked"));
  // Snapshot values are the octal file mode, a space, then the content: 100755 is a regular file
  // with 0755, 120777 a link followed by its target, and 40755 a folder, whose value ends right
  // after the space.
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/MacOS/zvn-viewer"), "100755 new binary");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/MacOS/helper"), "100755 setuid helper") << "only rwx bits survive";
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/Resources/readme.txt"), "100644 resources of new binary");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/Current"), "120777 -> MacOS/zvn-viewer");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/Frameworks/Lib"), "120777 -> ../MacOS");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/plain.txt"), "100644 no unix mode");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents"), "40755 ");
  EXPECT_EQ(tree.at("ZVN Viewer.app/Contents/MacOS"), "40700 ") << "a folder made for its files is private";
}

TEST_F(UnpackTest, HostileArchivesAreRefusedAndNothingLandsOutside) {
  // Taken before any case runs, so damage done by one case also shows in those after it.
  const updatefeed::Tree before = outside();
  const std::string app = "Z.app/Contents/";
  // Puts the extra entries behind a complete valid bundle, so that a refusal is due to the extra
  // entry and not to a missing bundle.
  auto withBundle = [&](std::vector<ZipEntry> extra) {
    auto entries = updatefeed::bundleEntries("Z.app", "org.zvn.viewer", "bin");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  // In "chained links", a/b leads from Z.app/Contents/a up two levels to Z.app. Read as text,
  // a/c's target "b/../../x" ends at Z.app/Contents/x, inside the bundle; followed on disk, b is
  // Z.app, and two more steps up leave even the unpack folder. In "huge ratio", 4 MiB of zeros
  // compress to little but exceed the 1 MiB limit once unpacked.
  const struct {
    const char* name;
    std::vector<ZipEntry> entries;
    selfupdate::UnpackLimits limits;
    // A part of the error text that has to appear, so a case cannot pass by being refused for some
    // other reason.
    const char* why = "";
  } cases[] = {
      {"parent part", withBundle({file("../x", "escaped")}), {}, "\"..\" part"},
      {"parent part inside", withBundle({file("Z.app/../../x", "escaped")}), {}, "\"..\" part"},
      {"absolute", withBundle({file("/tmp/zvn-unpack-absolute", "escaped")}), {}, "absolute entry name"},
      {"empty part", withBundle({file("Z.app//x", "x")}), {}, "empty part"},
      {"dot part", withBundle({file("Z.app/./x", "x")}), {}, "\".\" part"},
      {"backslash", withBundle({file("Z.app\\..\\..\\x", "x")}), {}, "backslash"},
      {"link out of the bundle", withBundle({link(app + "out", "../../bystander.txt")}), {}, "out of the bundle"},
      {"link to the next bundle", withBundle({link(app + "out", "../../Other.app")}), {}, "out of the bundle"},
      {"absolute link", withBundle({link(app + "out", "/etc/passwd")}), {}, "absolute link target"},
      {"top-level link", withBundle({link("Y.app", "Z.app")}), {}, "outside any bundle folder"},
      {"chained links", withBundle({link(app + "a/b", "../.."), link(app + "a/c", "b/../../x")}), {}, "through another link"},
      {"file through a link", withBundle({link(app + "l", ".."), file(app + "l/evil", "x")}), {}, "make link"},
      {"file and folder of one name", withBundle({file(app + "dup", "x"), folder(app + "dup/")}), {}, "duplicate entry"},
      {"not a file, folder or link", withBundle({{app + "fifo", "", S_IFIFO | 0644}}), {}, "not a file, folder or link"},
      {"huge ratio", withBundle({file(app + "zeros", std::string(4 << 20, '\0'))}), {.maxBytes = 1 << 20}, "more than 1048576 bytes"},
      {"too many entries", withBundle({}), {.maxEntries = 3}, "more than 3 entries"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty folder, so nothing left by the previous one can cause or hide
    // a refusal.
    fs::remove_all(temp_.file("work/unpacked"));
    fs::create_directories(temp_.file("work/unpacked"));
    auto done = unpack(updatefeed::makeZip(c.entries), c.limits);
    EXPECT_FALSE(done) << c.name;
    // error() may only be read when there is no value, and the EXPECT above does not stop the
    // test.
    if (!done) {
      EXPECT_NE(done.error().error.text().find(c.why), std::string::npos) << c.name << ": " << done.error().error.text();
    }
    EXPECT_EQ(outside(), before) << c.name;
  }
  // This path lies outside the temporary folder, where the snapshots cannot see it.
  EXPECT_FALSE(fs::exists("/tmp/zvn-unpack-absolute"));
}

TEST_F(UnpackTest, ATrueDuplicateNameIsRefused) {
  // libzip will not write two entries of one name: write two of equal length, then make the
  // second name equal the first in the local and central headers.
  std::string zip = updatefeed::makeZip({file("Z.app/aa", "first"), file("Z.app/ab", "second")});
  // Index 7 is the "b" of "Z.app/ab". The name keeps its length, so the offsets stored in the
  // archive still hold, and each replacement removes one match, so the search from the start comes
  // to an end.
  for (size_t at = zip.find("Z.app/ab"); at != std::string::npos; at = zip.find("Z.app/ab")) zip[at + 7] = 'a';
  auto done = unpack(zip);
  ASSERT_FALSE(done);
  EXPECT_EQ(updatefeed::snapshot(temp_.file("work/unpacked")).count("Z.app/aa"), 0u) << "refused before writing";
}

TEST(UnpackChecks, EntryNames) {
  for (const char* good : {"Z.app/", "Z.app/Contents/Info.plist", "Z.app/a b/c'd\"e"}) {
    EXPECT_TRUE(selfupdate::checkEntryName(good)) << good;
  }
  // The trailing slash is what marks an entry as a folder.
  EXPECT_TRUE(selfupdate::checkEntryName("Z.app/x/")->directory);
  // The explicit length 3 keeps the NUL byte in the name; built from a plain literal, the string
  // would stop at "a", which is a good name.
  const std::vector<std::string> bad = {"", "/", "/a", "a//b", "a/../b", "..", "./a", "a\\b", std::string("a\0b", 3), "//"};
  for (const std::string& name : bad) {
    EXPECT_FALSE(selfupdate::checkEntryName(name)) << name;
  }
}

TEST(UnpackChecks, LinkTargets) {
  const auto at = *selfupdate::checkEntryName("Z.app/Contents/Frameworks/Lib");
  // Holds the link under test and one other, so that targets naming Current can be tried both as
  // an end point and as a step on the way.
  const std::set<std::string> links = {"Z.app/Contents/Frameworks/Lib", "Z.app/Contents/Current"};
  // Targets resolve from Z.app/Contents/Frameworks, the folder holding the link. "../.." is thus
  // Z.app itself, the highest place allowed, and "a/../../.." arrives there too because the first
  // ".." only undoes "a".
  for (const char* good : {"../MacOS", "../../Contents", "../Current", "./x/./y", "../..", "a/../../.."}) {
    EXPECT_TRUE(selfupdate::checkSymlinkTarget(at, good, links)) << good;
  }
  // "../../.." is one level above the bundle, and "../../../Z.app/x" is refused although it comes
  // back in. "../Current/../.." would end at Z.app as text, but it passes through a link;
  // "../Current" above is good because it only ends at one.
  for (const char* bad : {"../../..", "/etc", "", "../Current/../..", "../../../Z.app/x", "..\\.."}) {
    EXPECT_FALSE(selfupdate::checkSymlinkTarget(at, bad, links)) << bad;
  }
}

}  // namespace
