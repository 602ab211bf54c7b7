/*
 * Pins the exact wording accessSentence builds from capability names and a folder path, together
 * with the list joining and folder naming it is tested beside. Whole strings are compared, so a
 * changed word or comma fails a row. The last test switches uitext to Swedish, collects its
 * results and switches back before checking them, since the language is shared state that the
 * English rows depend on.
 */
#include "viewerapp/kit/access_sentence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uitext/uitext.h"

namespace {

using viewerapp::accessSentence;
using viewerapp::folderName;
using viewerapp::joinAnd;

struct SentenceCase {
  std::vector<std::string> caps;
  std::string folder;
  std::string want;
};

TEST(AccessSentenceTest, CapabilitiesBecomeOneSentence) {
  // The phrases keep one order, screen, input, files, clipboard, tunnel, however the names arrive,
  // and a repeated name counts once. "delete" has no phrase of its own: it only widens what
  // "files" says. The folder shows up only beside "files", and an empty one drops the "in ..."
  // part, while "///" still gives "in one folder".
  const std::vector<SentenceCase> cases = {
      {{}, "", ""},
      {{}, "C:\\Work", ""},  // no names: no sentence, whatever the folder
      {{"delete"}, "", "This session opens nothing at all."},
      {{"Screen", "Input"}, "", "This session opens nothing at all."},  // names are compared exactly
      {{"screen"}, "", "This session can see the screen."},
      {{"input"}, "", "This session can move the mouse and type. It cannot see the screen."},
      {{"tunnel", "screen", "input"},
       "",
       "This session can see the screen, move the mouse and type and reach other machines on their network."},
      {{"screen", "screen", "input"}, "", "This session can see the screen and move the mouse and type."},
      {{"delete", "files", "screen"},
       "C:\\Work\\",
       "This session can see the screen and open, copy, change and delete files in Work."},
      {{"files"}, "/home/ann/", "This session can open and copy files in ann. It cannot see the screen."},
      {{"files"}, "///", "This session can open and copy files in one folder. It cannot see the screen."},
      {{"screen", "clipboard"}, "/srv/share", "This session can see the screen and read and replace what they copy."},
      {{"clipboard", "files", "tunnel", "input", "screen"},
       "",
       "This session can see the screen, move the mouse and type, open and copy files, read and replace what "
       "they copy and reach other machines on their network."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessSentence(c.caps, c.folder), c.want) << ::testing::PrintToString(c.caps) << " " << c.folder;
}

TEST(AccessSentenceTest, JoinAndFolderName) {
  EXPECT_EQ(joinAnd({}), "");
  EXPECT_EQ(joinAnd({"a"}), "a");
  EXPECT_EQ(joinAnd({"a", "b"}), "a and b");
  EXPECT_EQ(joinAnd({"a", "b", "c", "d"}), "a, b, c and d");

  // Both slash kinds separate on every platform, and trailing ones are ignored, so "a/b\c" gives
  // "c". With no name left the fallback text is returned.
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"C:\\Work\\", "Work"}, {"/home/ann", "ann"}, {"Work", "Work"}, {"a/b\\c", "c"},
      {"", "one folder"},     {"\\/\\", "one folder"},
  };
  for (const auto& [path, want] : folders) EXPECT_EQ(folderName(path), want) << path;
}

TEST(AccessSentenceTest, EachPhraseIsTranslatedAloneAndTheJoinersStay) {
  uitext::Set("sv");
  const std::string got = accessSentence({"input", "files", "screen"}, "/x/Arbete");
  const std::string folderless = accessSentence({"input"}, "");
  const std::string none = folderName("");
  uitext::Set("en");
  EXPECT_EQ(got, "Den här sessionen kan se skärmen, flytta musen och skriva och öppna och kopiera filer i Arbete.");
  EXPECT_EQ(folderless, "Den här sessionen kan flytta musen och skriva. Den kan inte se skärmen.");
  EXPECT_EQ(none, "en mapp");
}

}  // namespace
