/*
 * Pins down how loadDeviceID turns a path and a random source into a lasting id, and which path
 * deviceIDPath picks. Each test works in its own temporary folder and feeds in fixed bytes or a
 * failing source, so the expected id is exact. An id found in the file wins over the random
 * source, unusable content is moved to a ".bad" neighbour before a new id is written, and a source
 * that fails leaves no file behind.
 */
#include "viewerapp/session/device_id.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;

// Hands out the same leading bytes on each call, and fewer than asked for if the string is shorter
// than count.
base::RandomSource fixedBytes(std::string bytes) {
  return [bytes](size_t count) -> base::Result<std::string> { return bytes.substr(0, count); };
}

base::Result<std::string> failingRandom(size_t) { return base::fail("random: broken"); }

TEST(DeviceID, FirstStartWritesANewId) {
  testsupport::TempDir temp;
  const std::string path = temp.file("qvr-viewer-id");
  const std::string id = loadDeviceID(path, fixedBytes(std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8)));
  EXPECT_EQ(id, "viewer-0123456789abcdef");
  EXPECT_EQ(*base::readFile(path), id) << "no line end";
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // With this source a newly made id would be "viewer-unknown", so an equal id proves it was read
  // from the file.
  EXPECT_EQ(loadDeviceID(path, failingRandom), id) << "the stored id is kept";

  const std::string real = loadDeviceID(temp.file("other"), base::randomBytes);
  // 7 characters of "viewer-" plus 8 random bytes as 16 hex digits make 23.
  ASSERT_EQ(real.size(), 23u) << real;
  EXPECT_EQ(real.rfind("viewer-", 0), 0u);
  EXPECT_EQ(real.find_first_not_of("0123456789abcdef", 7), std::string::npos) << real;
}

TEST(DeviceID, StoredContent) {
  struct Case {
    const char* name;
    std::string stored;
    std::string want;
  } cases[] = {
      {"three bytes are replaced", "abc", "viewer-0000000000000001"},
      {"eight bytes are used verbatim", "12345678", "12345678"},
      {"a new line is kept", "viewer-x\n", "viewer-x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    const std::string path = temp.file("qvr-viewer-id");
    std::ofstream(path, std::ios::binary) << c.stored;
    // The explicit length 8 matters: without it the string would end at the first zero byte and be
    // empty.
    EXPECT_EQ(loadDeviceID(path, fixedBytes(std::string("\0\0\0\0\0\0\0\x01", 8))), c.want);
    EXPECT_EQ(*base::readFile(path), c.want);
    const bool replaced = c.want != c.stored;
    EXPECT_EQ(fs::exists(path + ".bad"), replaced);
    if (replaced) {
      EXPECT_EQ(*base::readFile(path + ".bad"), c.stored) << "what was there is kept";
    }
  }
}

TEST(DeviceID, SomethingElseInThePlaceOfTheFileIsKeptAsideAndReplaced) {
  testsupport::TempDir temp;
  const std::string path = temp.file("qvr-viewer-id");
  // A plain open of a FIFO for reading blocks until a writer appears, so a load that just opened
  // the path would hang here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // must never be waited on
  EXPECT_EQ(loadDeviceID(path, fixedBytes(std::string("\0\0\0\0\0\0\0\x02", 8))), "viewer-0000000000000002");
  EXPECT_TRUE(fs::is_fifo(path + ".bad"));
  EXPECT_EQ(*base::readFile(path), "viewer-0000000000000002");
}

TEST(DeviceID, FailingRandomSourceWritesNothing) {
  testsupport::TempDir temp;
  EXPECT_EQ(loadDeviceID(temp.file("qvr-viewer-id"), failingRandom), "viewer-unknown");
  EXPECT_FALSE(fs::exists(temp.file("qvr-viewer-id")));
}

TEST(DeviceID, PathFollowsConfigFolderThenTmpdir) {
  testsupport::TempDir temp;
  {
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.path());
    EXPECT_EQ(deviceIDPath(), temp.file("qvr-viewer-id"));
  }
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  testsupport::ScopedEnv home("HOME", std::nullopt);
  testsupport::ScopedEnv tmp("TMPDIR", temp.file("t"));
  EXPECT_EQ(deviceIDPath(), temp.file("t/qvr-viewer-id"));
}

}  // namespace
}  // namespace viewerapp
