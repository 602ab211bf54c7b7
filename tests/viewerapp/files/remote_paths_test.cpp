// The remote path rules, as tables: the separator, joining, and the parent.
#include <gtest/gtest.h>

#include <string>

#include "viewerapp/files/remote_paths.h"

namespace viewerapp {
namespace {

TEST(RemotePathsTest, SeparatorOfAPath) {
  const struct {
    std::string path;
    char sep;
  } cases[] = {
      {"C:", '\\'},        {"c:\\", '\\'},          {"\\\\server\\share", '\\'}, {"\\\\server/x", '\\'},
      {"D:\\Data", '\\'},  {"Users\\ana", '\\'},    {"/home/ana", '/'},          {"/srv/a\\b", '/'},
      {"C:/x", '/'},       {"", '/'},               {"name", '/'},               {"1:", '/'},
      {"C:\\\\", '\\'},    {"CD:", '/'},
  };
  for (const auto& c : cases) EXPECT_EQ(remoteSep(c.path), c.sep) << c.path;
}

TEST(RemotePathsTest, JoiningAFolderAndAName) {
  const struct {
    std::string folder, name, joined;
  } cases[] = {
      {"", "C:", "C:"},                          // the drive list: the name alone
      {"/", "etc", "/etc"},
      {"/home/ana", "a.txt", "/home/ana/a.txt"},
      {"/home/ana/", "a.txt", "/home/ana/a.txt"},
      {"C:\\", "Users", "C:\\Users"},
      {"C:", "Users", "C:\\Users"},
      {"C:\\Users", "ana", "C:\\Users\\ana"},
      {"\\\\server\\share", "f", "\\\\server\\share\\f"},
      {"/srv/a\\b", "c", "/srv/a\\b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(remoteJoin(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(RemotePathsTest, ParentOfAPath) {
  const struct {
    std::string path, parent;
  } cases[] = {
      {"C:\\Users", "C:\\"},
      {"C:\\Users\\ana\\", "C:\\Users"},
      {"C:\\", ""},
      {"C:", ""},
      {"/home", "/"},
      {"/", ""},
      {"//", ""},
      {"/home/a/", "/home"},
      {"/home//a", "/home/"},  // split at the last separator only, as the host spells it
      {"/srv/a\\b", "/srv"},   // "/" is this path's separator: the backslash is part of a name
      {"C:/x", "C:"},
      {"\\\\server\\share\\dir", "\\\\server\\share"},
      {"Users\\ana", "Users"},
      {"name", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parentOfRemotePath(c.path), c.parent) << c.path;
}

TEST(RemotePathsTest, SplittingATypedPath) {
  const struct {
    std::string text;
    typedPath split;
  } cases[] = {
      {"C:\\Us", {"C:\\", "Us", '\\'}},  // the drive root keeps its separator
      {"C:\\", {"C:\\", "", '\\'}},
      {"C:\\Users\\an", {"C:\\Users", "an", '\\'}},
      {"C:/Us", {"C:/", "Us", '/'}},
      {"/ho", {"/", "ho", '/'}},
      {"/home/an", {"/home", "an", '/'}},
      {"/home/", {"/home", "", '/'}},
      {"\\\\server\\sh", {"\\\\server", "sh", '\\'}},
      {"\\x", {"\\", "x", '\\'}},
      {"/srv/a\\b", {"/srv/a", "b", '\\'}},  // the last separator of either kind
      {"C:", {"", "C:", '/'}},                  // no separator: all of it is the tail
      {"", {"", "", '/'}},
  };
  for (const auto& c : cases) {
    const typedPath got = splitPathAny(c.text);
    EXPECT_EQ(got, c.split) << c.text << " gave dir " << got.dir << " tail " << got.tail << " sep " << got.sep;
  }
}

}  // namespace
}  // namespace viewerapp
