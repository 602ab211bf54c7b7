// Where a download's bytes go: the same file and the same sum whether the read task writes and
// hashes them itself (a small download) or hands them to the writing and hashing tasks (a large
// one), and a write that fails is seen by the read task.
#include "viewerapp/files/download_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "support/temp_dir.h"

namespace viewerapp {
namespace {

std::string noise(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 7;
  for (char& c : out) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  return out;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(DownloadSinkTest, WritesAndHashesEveryPieceInOrder) {
  testsupport::TempDir temp;
  for (const size_t size : {size_t{0}, size_t{100'000}, size_t{9 << 20} + 17}) {
    SCOPED_TRACE(size);
    const std::string content = noise(size);
    const std::string path = temp.file("download");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string sum;
    {
      auto sink = downloadSink::open(fd, static_cast<int64_t>(size));
      for (size_t at = 0; at < size; at += 131072) sink->add(bytesOf(std::string_view(content).substr(at, 131072)));
      EXPECT_EQ(sink->writeError(), std::nullopt);
      sum = sink->finish();
    }
    sha256Stream whole;
    whole.add(bytesOf(content));
    EXPECT_EQ(sum, whole.hex());
    EXPECT_EQ(base::readFile(path).value_or("(unreadable)"), content);
  }
}

// /dev/full refuses every write: the read task hears of it (on a later piece when a task
// writes) and the sink writes nothing more.
TEST(DownloadSinkTest, AFailedWriteIsSeenByTheReadTask) {
  for (const int64_t expected : {int64_t{4096}, int64_t{64} << 20}) {
    SCOPED_TRACE(expected);
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto sink = downloadSink::open(fd, expected);
    const std::string piece(4096, 'x');
    sink->add(bytesOf(piece));
    (void)sink->finish();
    EXPECT_EQ(sink->writeError(), ENOSPC);
  }
}

}  // namespace
}  // namespace viewerapp
