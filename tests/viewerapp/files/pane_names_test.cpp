// Which names the pane operations take on each side, and that a note shows a hostile name as
// printable text.
#include <gtest/gtest.h>

#include <string>

#include "viewerapp/files/pane_names.h"

namespace viewerapp {
namespace {

TEST(PaneNamesTest, OneElementOfAFolder) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    bool local, remote;
  } cases[] = {
      {"report.pdf", true, true},
      {"..report", true, true},
      {" spaced ", true, true},
      {"a\\b", true, false},  // a separator only on the remote side (a Windows host)
      {"a/b", false, false},
      {"/", false, false},
      {".", false, false},
      {"..", false, false},
      {"", false, false},
      {"a\0b"s, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSingleName(c.name, NameSide::Local), c.local) << c.name;
    EXPECT_EQ(isSingleName(c.name, NameSide::Remote), c.remote) << c.name;
  }
}

TEST(PaneNamesTest, NotesBeginWithTheNameMadePrintable) {
  EXPECT_EQ(notValidNameNote("a/b"), "a/b: not a valid name");
  EXPECT_EQ(driveRootNote("/"), "/: refusing to delete a drive root");
  EXPECT_EQ(holdsMountNote("media"), "media: holds a mounted drive — it was left in place");
  EXPECT_EQ(createFailedNote("new", "permission denied"), "new: could not create the folder — permission denied");
  EXPECT_EQ(renameFailedNote("old", "fsx timeout"), "old: rename failed — fsx timeout");
  EXPECT_EQ(failedNote("evil\x1b[31m\u202etxt.exe", "gone"), "evil[31mtxt.exe: gone")
      << "no escape sequence or right-to-left override reaches the pane";
}

}  // namespace
}  // namespace viewerapp
