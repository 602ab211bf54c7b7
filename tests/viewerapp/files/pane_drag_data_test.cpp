// The document dragged rows carry between the file panes: local rows as full paths (the drive
// list's "/" as itself), remote rows as whole entries in row order with zero fields left out,
// the exact text written, and what a reader refuses.
#include "viewerapp/files/pane_drag_data.h"

#include <gtest/gtest.h>

namespace viewerapp {
namespace {

TEST(PaneDragData, LocalRowsBecomeFullPathsAndOnlyThePathsKey) {
  const std::vector<wire::DirEntry> rows{{.Name = "x.txt", .Size = 3}, {.Name = "y.txt", .Size = 4}};
  struct kase {
    std::string path;
    std::vector<std::string> names;
    std::string want;
  };
  const kase cases[] = {
      {"/tmp/a", {"x.txt", "y.txt"}, R"({"paths":["/tmp/a/x.txt","/tmp/a/y.txt"]})"},
      {"/", {"x.txt"}, R"({"paths":["/x.txt"]})"},
      {"", {"/"}, R"({"paths":["/"]})"},  // the drive list's one entry is the root itself
      {"/tmp/a", {}, R"({})"},
  };
  for (const kase& k : cases) {
    const paneDragData doc = paneDragDataFor(false, k.path, rows, k.names);
    EXPECT_TRUE(doc.entries.empty());
    auto text = encodePaneDragData(doc);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, k.want) << k.path;
    auto back = decodePaneDragData(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, doc);
  }
}

TEST(PaneDragData, RemoteRowsAreCopiedWholeInRowOrderWithZeroFieldsLeftOut) {
  const std::vector<wire::DirEntry> rows{
      {.Name = "Docs", .IsDir = true},
      {.Name = "b.pdf", .Size = 2400000, .Mtime = 1709802300, .Created = 1709800000, .Items = 2, .Hidden = true},
      {.Name = "c.txt", .Size = 5},
  };
  // Names in another order, and one no longer listed: the rows decide the order and what is taken.
  const paneDragData doc = paneDragDataFor(true, "C:\\Users", rows, {"b.pdf", "gone", "Docs"});
  EXPECT_TRUE(doc.paths.empty());
  ASSERT_EQ(doc.entries.size(), 2u);
  EXPECT_EQ(doc.entries[0], rows[0]);
  EXPECT_EQ(doc.entries[1], rows[1]);
  auto text = encodePaneDragData(doc);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"entries":[{"name":"Docs","dir":true,"size":0},)"
                   R"({"name":"b.pdf","dir":false,"size":2400000,"mtime":1709802300,"created":1709800000,)"
                   R"("items":2,"hidden":true}]})");
  auto back = decodePaneDragData(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, doc);
}

TEST(PaneDragData, ANameThatIsNotUtf8IsNeverOfferedAltered) {
  const paneDragData doc{.paths = {"/tmp/caf\xe9"}};
  auto text = encodePaneDragData(doc);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().text().find("pane drag:"), std::string::npos) << text.error().text();
}

TEST(PaneDragData, TheReaderTakesLenientKeysAndRefusesAnythingElse) {
  struct good {
    const char* text;
    paneDragData want;
  };
  const good goods[] = {
      {R"({})", {}},
      {R"({"paths":null,"entries":null,"other":[1,{"x":2}]})", {}},
      {R"({"Paths":["/a"],"ENTRIES":[{"Name":"x","Dir":true}]})",
       {.paths = {"/a"}, .entries = {{.Name = "x", .IsDir = true}}}},
      {R"( {"paths":["a\u0000b"]} )", {.paths = {std::string("a\0b", 3)}}},
  };
  for (const good& g : goods) {
    auto doc = decodePaneDragData(g.text);
    ASSERT_TRUE(doc) << g.text << ": " << doc.error().text();
    EXPECT_EQ(*doc, g.want) << g.text;
  }
  const char* bads[] = {
      "",
      "not json",
      R"([{"paths":["/a"]}])",
      R"("paths")",
      R"({"paths":"/a"})",
      R"({"paths":["/a",3]})",
      R"({"entries":{"name":"x"}})",
      R"({"entries":[{"name":5}]})",
      R"({"entries":["x"]})",
      R"({"entries":[{"name":"x","size":1.5}]})",
      R"({"paths":["/a"])",
  };
  for (const char* bad : bads) {
    auto doc = decodePaneDragData(bad);
    ASSERT_FALSE(doc) << bad;
    EXPECT_EQ(doc.error().text().rfind("pane drag: ", 0), 0u) << doc.error().text();
  }
}

}  // namespace
}  // namespace viewerapp
