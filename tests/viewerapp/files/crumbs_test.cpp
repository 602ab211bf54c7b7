// Breadcrumbs of the three path spellings: drive paths, network shares and slash paths, with
// repeated separators, a drive letter alone, white space, and paths too deep or too long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewerapp/files/crumbs.h"

namespace viewerapp {
namespace {

// Puts a crumb list into one line for the failure message. The operands streamed after EXPECT_EQ
// are evaluated only when it fails, so the second splitCrumbs call costs nothing on a passing
// case.
std::string shown(const std::vector<crumb>& crumbs) {
  std::string out;
  for (const crumb& c : crumbs) out += "[" + c.Name + " → " + c.Path + "]";
  return out;
}

TEST(Crumbs, EachSpellingGivesItsLevels) {
  struct kase {
    std::string path, sep;
    std::vector<crumb> want;
  };
  // The separator is a hint that the text can overrule: the share case given "/" still splits on
  // backslashes and joins its crumbs with them. A server and its share form one crumb, so
  // \\srv\share\x has two levels, not three.
  const kase cases[] = {
      {"C:\\Users\\ann", "\\", {{"C:", "C:\\"}, {"Users", "C:\\Users"}, {"ann", "C:\\Users\\ann"}}},
      {"C:", "\\", {{"C:", "C:\\"}}},  // a drive letter alone stands for its root
      {"C:\\", "\\", {{"C:", "C:\\"}}},
      {"C:\\\\Users\\", "\\", {{"C:", "C:\\"}, {"Users", "C:\\Users"}}},
      {"\\\\srv\\share\\x", "\\", {{"\\\\srv\\share", "\\\\srv\\share"}, {"x", "\\\\srv\\share\\x"}}},
      {"\\\\srv\\share", "\\", {{"\\\\srv\\share", "\\\\srv\\share"}}},
      {"\\\\srv", "\\", {{"\\\\srv", "\\\\srv"}}},  // a server alone is one crumb
      {"\\\\srv\\\\share\\", "\\", {{"\\\\srv\\share", "\\\\srv\\share"}}},
      {"\\\\", "\\", {{"\\\\", "\\\\"}}},
      {"\\\\srv\\share\\x", "/", {{"\\\\srv\\share", "\\\\srv\\share"}, {"x", "\\\\srv\\share\\x"}}},
      {"/home/ann", "/", {{"/", "/"}, {"home", "/home"}, {"ann", "/home/ann"}}},
      {"/", "/", {{"/", "/"}}},
      {"//srv//a/", "/", {{"/", "/"}, {"srv", "/srv"}, {"a", "/srv/a"}}},
      {"a//b", "/", {{"a", "a"}, {"b", "a/b"}}},  // no empty crumb
      {"docs/a", "/", {{"docs", "docs"}, {"a", "docs/a"}}},
      {"docs/a", "", {{"docs", "docs"}, {"a", "docs/a"}}},  // no separator means "/"
      {"  /tmp/x \t", "/", {{"/", "/"}, {"tmp", "/tmp"}, {"x", "/tmp/x"}}},
      {"C:/x", "/", {{"C:", "C:/"}, {"x", "C:/x"}}},
      {"\\", "\\", {{"\\", "\\"}}},  // separators alone: the text itself
      {"", "/", {}},                   // the drive list
      {"   ", "\\", {}},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(splitCrumbs(k.path, k.sep), k.want) << "\"" << k.path << "\" with \"" << k.sep << "\" gave "
                                                  << shown(splitCrumbs(k.path, k.sep));
  }
}

TEST(Crumbs, ADeepPathKeepsItsRootAndItsDeepestLevels) {
  std::string path;
  for (int i = 0; i < 200; ++i) path += "/d" + std::to_string(i);
  const auto crumbs = splitCrumbs(path, "/");
  ASSERT_EQ(crumbs.size(), kMaxCrumbs);
  EXPECT_EQ(crumbs.front(), (crumb{"/", "/"}));
  EXPECT_EQ(crumbs.back().Name, "d199");
  EXPECT_EQ(crumbs.back().Path, path);
  // The root takes one place and the deepest levels take the other kMaxCrumbs - 1. If the limit
  // were 10, the levels d191 to d199 would follow the root, and 200 - 9 gives that 191.
  EXPECT_EQ(crumbs[1].Name, "d" + std::to_string(200 - (kMaxCrumbs - 1)));
  // Leaving out the middle levels shortens the list, not the paths: a crumb after the gap still
  // carries the full path from the root, so each path extends the one before it.
  for (size_t i = 1; i < crumbs.size(); ++i) EXPECT_TRUE(crumbs[i].Path.starts_with(crumbs[i - 1].Path)) << i;
}

TEST(Crumbs, ATooLongTextHasNoCrumbs) {
  // The slash and kMaxCrumbPathBytes letters make a text one byte over the limit. Cutting that
  // byte off below gives a text of exactly the limit, which is still split into the root and one
  // name.
  const std::string path = "/" + std::string(kMaxCrumbPathBytes, 'a');
  EXPECT_TRUE(splitCrumbs(path, "/").empty()) << "the row shows the editor instead";
  EXPECT_EQ(splitCrumbs(path.substr(0, kMaxCrumbPathBytes), "/").size(), 2u);
}

TEST(Crumbs, SplitNonEmptyDropsEmptyParts) {
  using parts = std::vector<std::string_view>;
  EXPECT_EQ(splitNonEmpty("//a///b/", "/"), (parts{"a", "b"}));
  // The separator is matched as a whole string, so "::" is one separator and not two with an empty
  // part between them.
  EXPECT_EQ(splitNonEmpty("a::b", "::"), (parts{"a", "b"}));
  EXPECT_EQ(splitNonEmpty("", "/"), parts{});
  // An empty separator splits nothing: the text comes back as a single part.
  EXPECT_EQ(splitNonEmpty("abc", ""), (parts{"abc"}));
}

}  // namespace
}  // namespace viewerapp
