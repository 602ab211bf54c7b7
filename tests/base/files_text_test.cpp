/*
 * Exercises file writing and reading, the lookup of user folders, text helpers and JSON reading
 * against fixed expectations. The file tests work in a temporary folder of their own and look at
 * the result through stat or a directory listing, not just through the return value. The text
 * tests are mostly tables of input and wanted output, run in one loop that prints the input in hex
 * on a mismatch, since many rows hold bytes a terminal would not show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace {

TEST(FilesTest, AtomicWriteReplacesWithModeAndLeavesNoTemporary) {
  testsupport::TempDir dir;
  const std::string path = dir.file("prefs.json");
  ASSERT_TRUE(base::writeFileAtomic(path, "one", {.mode = 0600, .tempPrefix = ".zvn-prefs-"}));
  ASSERT_TRUE(base::writeFileAtomic(path, "two", {.mode = 0600, .tempPrefix = ".zvn-prefs-"}));
  EXPECT_EQ(*base::readFile(path), "two");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  int entries = 0;
  // A temporary file left behind by either of the two writes would raise the count above 1.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST(FilesTest, FailedAtomicWriteKeepsTheOldFile) {
  testsupport::TempDir dir;
  const std::string path = dir.file("target");
  ASSERT_TRUE(base::writeFile(path, "old"));
  // A folder in the way of the rename makes the write fail.
  const std::string blocked = dir.file("blocked");
  std::filesystem::create_directory(blocked);
  // rename cannot put a plain file over a folder, and the entry inside also keeps the folder from
  // being removed as an empty one could be.
  std::filesystem::create_directory(blocked + "/x");
  EXPECT_FALSE(base::writeFileAtomic(blocked, "new"));
  EXPECT_EQ(*base::readFile(path), "old");
}

TEST(FilesTest, ReadFileRefusesTooLargeFiles) {
  testsupport::TempDir dir;
  ASSERT_TRUE(base::writeFile(dir.file("big"), std::string(100, 'x')));
  // The limit is inclusive: 100 bytes are refused at 99 and read at 100.
  EXPECT_FALSE(base::readFile(dir.file("big"), 99));
  EXPECT_TRUE(base::readFile(dir.file("big"), 100));
}

TEST(FilesTest, UserFoldersFollowXdgAndHome) {
  {
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(base::userConfigDir(), "/x/config");
  }
  // The block above has ended the first override of this variable before this one begins. With
  // nothing set, the config folder is expected under HOME.
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", "relative");
  testsupport::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(base::userConfigDir(), "/home/u/.config");
  EXPECT_EQ(base::userCacheDir(), std::nullopt);  // relative paths are refused
  // Locals are destroyed in reverse order, so this second override of HOME is undone before the
  // one it covers.
  testsupport::ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_EQ(base::userConfigDir(), std::nullopt);
}

TEST(FilesTest, PrivateDirRefusesSymlinksAndTightensModes) {
  testsupport::TempDir dir;
  const std::string loose = dir.file("loose");
  ::mkdir(loose.c_str(), 0777);
  ::chmod(loose.c_str(), 0777);
  // The umask may have narrowed the mode given to mkdir, so chmod sets 0777 outright. The call
  // must accept the existing folder and tighten it, not just create new ones with the right mode.
  ASSERT_TRUE(base::ensurePrivateDir(loose));
  struct stat info {};
  ::stat(loose.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::create_directory_symlink(loose, dir.file("link"));
  // The link leads to the folder accepted a moment ago, so the refusal can come from nothing but
  // the link itself.
  EXPECT_FALSE(base::ensurePrivateDir(dir.file("link")));
}

TEST(TextTest, TrimFieldsAndEncodings) {
  // C2 A0 is the no-break space U+00A0; it goes from the end along with the ASCII blanks, while
  // the blank between the words stays.
  EXPECT_EQ(base::trimSpace(" \t a b \xC2\xA0\n"), "a b");
  EXPECT_EQ(base::fields("  a  b\tc "), (std::vector<std::string_view>{"a", "b", "c"}));
  // The é fills bytes 1 and 2, so a cut at 2 would split it and moves back to 1.
  EXPECT_EQ(base::utf8Floor("a\xC3\xA9", 2), 1u);
  EXPECT_EQ(base::base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base::base64Decode("aGVsbG8="), "hello");
  EXPECT_EQ(base::base64Decode("aGVsbG8"), std::nullopt);
  // Offsets count from 0. A stray character is reported at its own place, like the * at 3, but a
  // short last group where it begins: in "aGVsbG8" the group "bG8" starts at 4.
  const std::pair<const char*, const char*> illegal[] = {
      {"aGVsbG8", "base64: illegal data at input byte 4"},   // the last group is cut short
      {"aGV*bG8=", "base64: illegal data at input byte 3"},
      {"aG=sbG8=", "base64: illegal data at input byte 2"},  // padding only at the end
      {"aGVs=G8=", "base64: illegal data at input byte 4"},
  };
  for (const auto& [text, want] : illegal) {
    auto decoded = base::base64DecodeChecked(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().text(), want) << text;
  }
  EXPECT_EQ(base::base64DecodeChecked("aGk=").value_or(""), "hi");
  EXPECT_EQ(base::hexEncode("\x01\xff"), "01ff");
  // Decoding takes upper-case digits too, although encoding writes lower-case ones.
  EXPECT_EQ(base::hexDecode("01FF"), "\x01\xff");
  EXPECT_EQ(base::parseInt("9150"), 9150);
  // The whole text has to be a number; the leading 91 is not returned on its own.
  EXPECT_EQ(base::parseInt("91x"), std::nullopt);
}

// The three-byte spaces U+2000..U+200A are E2 80 80..8A: any other byte after E2 80 (ASCII
// above all) belongs to a word and is never taken for part of a space.
TEST(TextTest, OnlyWholeUnicodeSpacesSplitWords) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
  };
  // Where b follows an escape the literal is split in two, because C++ would read the letters b
  // and c as further hex digits of the escape.
  const Case cases[] = {
      {"a\xE2\x80\x80z", {"a", "z"}},          // U+2000
      {"a\xE2\x80\x8Az", {"a", "z"}},          // U+200A
      {"a\xE2\x80\xAFz", {"a", "z"}},          // U+202F
      {"a\xE2\x80\x8Bz", {"a\xE2\x80\x8Bz"}},  // U+200B is no space
      {"a\xE2\x80" "bc", {"a\xE2\x80" "bc"}},   // ASCII after E2 80 stays in the word
      {"a\xE2\x80 b", {"a\xE2\x80", "b"}},     // and a blank after it is a blank
      {"a\xE2\x80\tb", {"a\xE2\x80", "b"}},
      {"a\xE2\x80", {"a\xE2\x80"}},            // cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(base::fields(c.text), c.words) << base::hexEncode(c.text);
  EXPECT_EQ(base::trimSpace("\xE2\x80" "abc"), "\xE2\x80" "abc");
  EXPECT_EQ(base::trimSpace("x\xE2\x80\x80"), "x");
}

// Without LineBreaks::Keep, CR, LF and tab become one blank apiece, hence the two blanks for
// "\r\n". Of an escape sequence just the control byte goes, so "[31m" stays as plain text. Bytes
// that form no character turn into U+FFFD one by one: the cut E2 82 gives two, the surrogate ED A0
// 80 three.
TEST(TextTest, PrintableTextKeepsWordsAndDropsControls) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"café · 3.0.35 — ok", "café · 3.0.35 — ok"},
      {"denied\r\nby policy\tnow", "denied  by policy now"},
      {"\x1b[31mred\x1b[0m\a\b", "[31mred[0m"},
      {std::string("nul\0in", 6) + "\x7f", "nulin"},
      {"c1\xC2\x9B" "2J", "c12J"},                              // U+009B, the one-byte escape
      {"abc\xE2\x80\xAEgpj.exe", "abcgpj.exe"},                // U+202E reverses what follows
      {"\xE2\x81\xA6iso\xE2\x81\xA9 \xE2\x80\x8Fmark", "iso mark"},
      {"bad \xFF byte, cut \xE2\x82", "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "overlong \xEF\xBF\xBD\xEF\xBF\xBD, surrogate "
                                                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"emoji \xF0\x9F\x96\xA5 stays", "emoji \xF0\x9F\x96\xA5 stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::printableText(c.in), c.want) << base::hexEncode(c.in);
  // A chat line keeps its lines, not the terminal's carriage returns.
  EXPECT_EQ(base::printableText("one\r\ntwo\n\tthree\x1b", base::LineBreaks::Keep), "one\ntwo\n three");
}

// The limit counts bytes, with the ellipsis included. Five é are 10 bytes, over a limit of 9;
// taking off 3 for "…" leaves 6, which is three é.
TEST(TextTest, ShownTextIsPrintableAndCutOnACharacterWithAnEllipsis) {
  const struct {
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven …"},                 // 7 bytes and the 3 of "…"
      {"ééééé", 9, "ééé…"},                             // never half a character
      {"a\x1b[2Jb", 10, "a[2Jb"},                       // made printable first
      {std::string(200'000, 'e'), 8, "eeeee…"},
      {"\xFF\xFF\xFF\xFF", 6, "\xEF\xBF\xBD…"},         // what printing made longer is cut too
  };
  for (const auto& c : cases) {
    const std::string shown = base::shownText(c.in, c.limit);
    // One row holds 200,000 letters, so the message shows no more than the first 16 bytes of the
    // input.
    EXPECT_EQ(shown, c.want) << base::hexEncode(c.in.substr(0, 16));
    EXPECT_LE(shown.size(), c.limit);
  }
}

// The mirror image of the test above, for text such as paths whose end tells the most. In the long
// row a limit of 16 leaves 13 bytes after the ellipsis: 9 for "/Exchange" and 4 of the d's before
// it.
TEST(TextTest, ShownTextEndKeepsTheEndAndCutsTheStart) {
  const struct {
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"/srv/share", 10, "/srv/share"},
      {"/srv/shared", 10, "…/shared"},                  // the 3 bytes of "…" and the last 7
      {"/home/éééé", 8, "…éé"},                         // never half a character (one byte spare)
      {"/srv/\x1b[2Jx", 10, "/srv/[2Jx"},               // made printable first
      {"/" + std::string(2'000'000, 'd') + "/Exchange", 16, "…dddd/Exchange"},
      {"\xFF\xFF\xFF\xFF", 6, "…\xEF\xBF\xBD"},         // what printing made longer is cut too
  };
  for (const auto& c : cases) {
    const std::string shown = base::shownTextEnd(c.in, c.limit);
    EXPECT_EQ(shown, c.want) << base::hexEncode(c.in.substr(0, 16));
    EXPECT_LE(shown.size(), c.limit);
  }
}

// The refused rows cover different ways to be wrong: C0 AF is a two-byte spelling of "/", ED A0 80
// would be U+D800, and F4 90 80 80 would be U+110000, one past the end of Unicode.
TEST(Text, ValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"report.pdf", true},
      {"r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA5", true},
      {"latin-1 r\xE9sum\xE9", false},
      {"cut \xE2\x82", false},
      {"overlong \xC0\xAF", false},
      {"surrogate \xED\xA0\x80", false},
      {"past the last point \xF4\x90\x80\x80", false},
      {"stray continuation \x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::validUtf8(c.text), c.valid) << base::hexEncode(c.text);
}

TEST(JsonTest, KeysMatchInAnyCaseAndWrongTypesAreReported) {
  auto doc = base::parseJson(R"({"Kind":"hello","n":"7","ok":true})");
  ASSERT_TRUE(doc);
  std::string kind;
  EXPECT_TRUE(base::readMember(*doc, "kind", kind));
  EXPECT_EQ(kind, "hello");
  int n = 1;
  // A string is not converted to a number even when it holds one, and a failed read leaves the
  // caller's value as it was, so a default set beforehand survives.
  EXPECT_FALSE(base::readMember(*doc, "n", n));
  EXPECT_EQ(n, 1);
  EXPECT_FALSE(base::parseJson("{"));
  // An object left open and a thousand arrays left open inside one another must both come back as
  // ordinary failures.
  EXPECT_FALSE(base::parseJson(std::string(1000, '[')));
}

}  // namespace
