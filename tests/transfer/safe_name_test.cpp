// SafeBaseName and the lexical path helpers, as tables.
#include <gtest/gtest.h>

#include <string>

#include "transfer/transfer.h"

namespace transfer {
namespace {

constexpr std::string_view kFallback = "download.bin";

TEST(SafeBaseNameTest, KeepsOnlyOneHarmlessElement) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"  spaced name.txt \t", "spaced name.txt"},
      {"dir/inner.txt", "inner.txt"},
      {"C:\\Users\\ana\\evil.txt", "evil.txt"},
      {"..\\..\\evil.txt", "evil.txt"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/", "path"},
      {"trailing\\\\", "trailing"},
      {"", std::string(kFallback)},
      {"   ", std::string(kFallback)},
      {".", std::string(kFallback)},
      {"..", std::string(kFallback)},
      {" .. ", std::string(kFallback)},
      {"/", std::string(kFallback)},
      {"\\", std::string(kFallback)},
      {"a/..", std::string(kFallback)},
      {"x/ /", std::string(kFallback)},
      // Hardened: a name holding a control character is never used.
      {std::string("nul\0.txt", 8), std::string(kFallback)},
      {"bell\a.txt", std::string(kFallback)},
      {"line\nbreak.txt", std::string(kFallback)},
      {"esc\x1b[31m.txt", std::string(kFallback)},
      {"del\x7f.txt", std::string(kFallback)},
      {"c1\xc2\x9b.txt", std::string(kFallback)},
      {"nel\xc2\x85.txt", std::string(kFallback)},          // U+0085, a line break of its own
      // Nor a name whose shown order is not its order: evil\u202Etxt.exe reads as evilexe.txt.
      {"evil\xe2\x80\xaetxt.exe", std::string(kFallback)},  // U+202E, right-to-left override
      {"a\xe2\x81\xa6" "b\xe2\x81\xa9.txt", std::string(kFallback)},  // U+2066..2069, isolates
      {"\xe2\x80\x8fmark.txt", std::string(kFallback)},     // U+200F, right-to-left mark
      // Nor one that breaks the line it is shown on, or shows as no name at all.
      {"line\xe2\x80\xa8sep.txt", std::string(kFallback)},  // U+2028, line separator
      {"para\xe2\x80\xa9sep.txt", std::string(kFallback)},  // U+2029, paragraph separator
      {"\xe2\x80\x8b", std::string(kFallback)},              // U+200B alone
      {"dir/\xef\xbb\xbf\xe2\x80\x8d", std::string(kFallback)},  // U+FEFF U+200D
      {"\xe3\x85\xa4\xc2\xad", std::string(kFallback)},        // U+3164 Hangul filler, U+00AD
      {"\xe2\x80\x8bnamed.txt", "\xe2\x80\x8bnamed.txt"},  // something to see beside it
      {"dir/ok\xc2\xa9.txt", "ok\xc2\xa9.txt"},  // © is no control
      {"...", "..."},                            // only "." and ".." are special
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeBaseName(c.name, kFallback), c.want) << ::testing::PrintToString(c.name);
  }
}

TEST(LocalPathsTest, CleanParentAndRoot) {
  const struct {
    std::string path, clean, parent;
    bool root;
  } cases[] = {
      {"/", "/", "/", true},
      {"", ".", ".", true},
      {".", ".", ".", true},
      {"//", "/", "/", true},
      {"/..", "/", "/", true},
      {"/home/ana/", "/home/ana", "/home", false},
      {"/home//ana/./docs/..", "/home/ana", "/home", false},
      {"/home", "/home", "/", false},
      {"rel/dir/", "rel/dir", "rel", false},
      {"rel", "rel", ".", false},
      {"../up", "../up", "..", false},
      {"a/../..", "..", ".", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleanPath(c.path), c.clean);
    EXPECT_EQ(parentDir(cleanPath(c.path)), c.parent);
    EXPECT_EQ(isFSRoot(c.path), c.root);
  }
}

}  // namespace
}  // namespace transfer
