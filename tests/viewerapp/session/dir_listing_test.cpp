// A pane's listing shared between the pane and the frames: copies share one list, a new listing
// replaces it for the pane alone, and it reads like the vector it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewerapp/session/dir_listing.h"

namespace viewerapp {
namespace {

std::vector<wire::DirEntry> named(std::initializer_list<const char*> names) {
  std::vector<wire::DirEntry> out;
  for (const char* name : names) out.push_back({.Name = name});
  return out;
}

std::vector<std::string> names(const dirListing& listing) {
  std::vector<std::string> out;
  for (const wire::DirEntry& e : listing) out.push_back(e.Name);
  return out;
}

TEST(DirListing, CopiesShareTheListAndANewListingLeavesEarlierCopiesAsTheyWere) {
  dirListing pane = named({"a", "b", "c"});
  const dirListing frame = pane;
  EXPECT_TRUE(frame.sharesWith(pane));
  EXPECT_EQ(&frame.all(), &pane.all()) << "a copy points at the same entries";

  pane = named({"x"});
  EXPECT_FALSE(frame.sharesWith(pane));
  EXPECT_EQ(names(frame), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(names(pane), (std::vector<std::string>{"x"}));

  pane.clear();
  EXPECT_TRUE(pane.empty());
  EXPECT_EQ(frame.size(), 3u);
}

TEST(DirListing, ReadsAsTheVectorItHolds) {
  const dirListing none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, std::vector<wire::DirEntry>{});
  EXPECT_EQ(dirListing(std::vector<wire::DirEntry>{}), none);

  const dirListing three = named({"a", "b", "c"});
  const std::vector<wire::DirEntry>& asVector = three;
  EXPECT_EQ(asVector, named({"a", "b", "c"}));
  EXPECT_EQ(three, named({"a", "b", "c"}));
  EXPECT_NE(three, named({"a", "b"}));
  EXPECT_EQ(three.front().Name, "a");
  EXPECT_EQ(three[1].Name, "b");
  EXPECT_EQ(three.back().Name, "c");
  EXPECT_EQ(three, dirListing(named({"a", "b", "c"}))) << "equal entries in two lists are equal";
}

}  // namespace
}  // namespace viewerapp
