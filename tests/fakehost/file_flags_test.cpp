// The file side's command line: the fault list a person types, item by item, and its refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakehost/file_flags.h"

using namespace std::chrono_literals;

namespace fakehost {
namespace {

// Turns text from the command line into the settings of the file side and checks both directions,
// what is accepted and what is refused. A fault list is split at commas, with spaces after them
// allowed, and its items are bare names, name=value pairs, or values with a second part after a
// colon. parseFileFaults yields the filled faults or an error that starts with "fakehost: ". The
// other flags go through a FlagSet into FileFlags first, and fileOptionsFrom then checks those and
// builds the options.
TEST(FakeHostFileFlags, FaultListsAsAPersonTypesThem) {
  auto faults = parseFileFaults(
      "verdict=late:2500, fail-reason=hash, refuse=no-files, refuse-after=10, not-accepted=3, never-begin, "
      "stall-after=7, wrong-sum, short-by=4, extra=5, id=wrong, begin-offset=6, cut-at=300000, call-delay=100, "
      "call-delay-kind=fsx-read, bad-base64, call-error=fsx-write:disk full, silent=fsx-stat, raw-utf8, "
      "generated=/huge, generated-count=12");
  ASSERT_TRUE(faults) << faults.error().text();
  EXPECT_EQ(faults->upload.verdict, VerdictFault::Late);
  // One item fills two fields: "late:2500" gives the verdict and, after the colon, its delay in
  // milliseconds.
  EXPECT_EQ(faults->upload.verdictDelay, 2500ms);
  EXPECT_EQ(faults->upload.failReason, "hash");
  EXPECT_EQ(faults->upload.refuseReason, "no-files");
  EXPECT_EQ(faults->upload.refuseAfterBytes, 10);
  EXPECT_EQ(faults->download.notAccepted, 3);
  EXPECT_TRUE(faults->download.neverBegin);
  EXPECT_EQ(faults->download.stallAfterBytes, 7);
  EXPECT_TRUE(faults->download.wrongSum);
  EXPECT_EQ(faults->download.shortBy, 4);
  EXPECT_EQ(faults->download.extraBytes, 5);
  EXPECT_EQ(faults->download.id, IdFault::Wrong);
  EXPECT_EQ(faults->download.beginOffset, 6);
  EXPECT_EQ(faults->cutAtByte, 300'000);
  EXPECT_EQ(faults->calls.replyDelay, 100ms);
  EXPECT_EQ(faults->calls.delayKind, "fsx-read");
  EXPECT_TRUE(faults->calls.badBase64);
  EXPECT_EQ(faults->calls.errors.at("fsx-write"), "disk full");
  EXPECT_TRUE(faults->calls.silent.contains("fsx-stat"));
  // The list asks for raw-utf8 alone, but that turns on the hostile names as well, as the raw
  // bytes are in one of them.
  EXPECT_TRUE(faults->listing.hostileNames && faults->listing.rawInvalidUtf8);
  EXPECT_EQ(faults->listing.generatedFolder, "/huge");
  EXPECT_EQ(faults->listing.generatedCount, 12);
  ASSERT_TRUE(parseFileFaults("none"));
  // An empty list is valid and leaves the defaults; -1 means that no cut is set, since 0 would be
  // a real byte position.
  EXPECT_EQ(parseFileFaults("")->cutAtByte, -1);

  for (const char* wrong : {"verdict=sometimes", "not-accepted=-1", "cut-at=x", "id=right", "refuse=yes",
                            "call-error=nocolon", "bogus", "verdict=late:soon"}) {
    SCOPED_TRACE(wrong);
    auto refused = parseFileFaults(wrong);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("fakehost: ")) << refused.error().text();
  }
  FileFlags flags;
  // An unknown mode is plain text to FileFlags and is refused when the options are built.
  flags.mode = "dos";
  EXPECT_FALSE(fileOptionsFrom(flags));
}

TEST(FakeHostFileFlags, TheDropTargetComesFromItsFlag) {
  FileFlags values;
  base::FlagSet flags("zvn-fakehost");
  // Ties the flags to `values`, which parse then fills, so `values` has to outlive the parsing and
  // is read after it.
  addFileFlags(flags, values);
  const std::vector<std::string> args{"--files-root", "/tmp/share", "--files-drop-target", "/inbox"};
  ASSERT_EQ(flags.parse(args).kind, base::FlagSet::Outcome::Kind::Parsed);
  auto options = fileOptionsFrom(values);
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_EQ(options->dropTarget, "/inbox");
  EXPECT_EQ(options->root, "/tmp/share");
  EXPECT_TRUE(fileOptionsFrom(FileFlags{})->dropTarget.empty()) << "without the flag the call fails";
}

}  // namespace
}  // namespace fakehost
