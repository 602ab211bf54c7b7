/*
 * Exercises the file-backed credential store on real files in a temporary folder, then the fake
 * store's failure switches. Loading has three outcomes: an error, success with nothing stored, and
 * success with the item. A save must leave a file only its owner can access, and keepCopy must
 * rename the stored item out of the way so that a later save can use the path. Links, files of
 * another owner and oversized files must fail to load.
 */
#include "platform/credential_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/fake_credential_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileCredentialStore, SaveLoadAndKeepCopy) {
  testsupport::TempDir temp;
  auto store = platform::newFileCredentialStore(temp.file("secrets.json"));
  auto missing = store->load();
  // The outer value tells whether loading worked and the inner one whether an item exists, so a
  // missing file is a success without an item.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_TRUE(store->keepCopy()) << "nothing to keep is fine";

  ASSERT_TRUE(store->save(R"({"e2ePin":"123456"})"));
  struct stat info {};
  ASSERT_EQ(::stat(temp.file("secrets.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto loaded = store->load();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, R"({"e2ePin":"123456"})");

  ASSERT_TRUE(store->keepCopy());
  EXPECT_EQ(*base::readFile(temp.file("secrets.json.bad")), R"({"e2ePin":"123456"})");
  EXPECT_FALSE(fs::exists(temp.file("secrets.json"))) << "kept aside, not copied";
  // Searching backwards from position 0 can match only at the start of the name, so this is a
  // prefix test.
  for (const auto& entry : fs::directory_iterator(temp.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".zvn-", 0), std::string::npos) << "no temporary file left";
}

TEST(FileCredentialStore, RefusesLinksOtherOwnersAndOversizedItems) {
  testsupport::TempDir temp;
  std::ofstream(temp.file("planted")) << R"({"e2ePin":"000000"})";
  // The link leads to a readable file of the right owner, so only the link itself can be the
  // reason for refusal.
  fs::create_symlink(temp.file("planted"), temp.file("secrets.json"));
  EXPECT_FALSE(platform::newFileCredentialStore(temp.file("secrets.json"))->load()) << "a symbolic link is not followed";

  // Another user's file: root's own /etc/passwd when we are not root, else one we give away.
  std::string theirs = "/etc/passwd";
  if (::geteuid() == 0) {
    theirs = temp.file("planted");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  auto loaded = platform::newFileCredentialStore(theirs)->load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().text().find("owned by another user"), std::string::npos) << loaded.error().text();

  // One byte over the limit is the smallest size that must be refused.
  std::ofstream(temp.file("large")) << std::string(platform::kMaxItemBytes + 1, ' ');
  EXPECT_FALSE(platform::newFileCredentialStore(temp.file("large"))->load());
}

TEST(FileCredentialStore, KeepCopyMovesAnUnreadableItemAside) {
  testsupport::TempDir temp;
  const std::string path = temp.file("secrets.json");
  std::ofstream(temp.file("target")) << "{}";
  fs::create_symlink(temp.file("target"), path);
  auto store = platform::newFileCredentialStore(path);
  ASSERT_TRUE(store->keepCopy());
  EXPECT_TRUE(fs::is_symlink(path + ".bad")) << "the link itself is kept, not what it points to";
  auto after = store->load();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after) << "the place is free for the next save";
  ASSERT_TRUE(store->save("{}"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
}

TEST(FileCredentialStore, UserStoreLivesInTheConfigFolder) {
  testsupport::TempDir temp;
  // The variable has to be set before the store is created, so that the item lands in the
  // temporary folder and not in the real user's settings.
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.path());
  ASSERT_TRUE(platform::newUserCredentialStore()->save("{}"));
  EXPECT_TRUE(fs::exists(temp.file("qvr-viewer-secrets.json")));
}

TEST(FakeCredentialStore, FailureSwitches) {
  platform::FakeCredentialStore store;
  ASSERT_TRUE(store.save("a"));
  store.setFailSave(true);
  EXPECT_FALSE(store.save("b"));
  // A failed save must leave the earlier item in place.
  EXPECT_EQ(store.item(), "a");
  store.setFailLoad(true);
  EXPECT_FALSE(store.load());
  // The load switch makes keepCopy fail too, so callers can be tested when the item can be neither
  // read nor moved aside.
  EXPECT_FALSE(store.keepCopy());
}

}  // namespace
