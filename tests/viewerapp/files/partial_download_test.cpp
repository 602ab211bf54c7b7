// The unfinished copy of a download: opened emptied or cut to where the run continues, written
// and hashed, then renamed over the destination, removed, or (neither) kept for the next run;
// every failure comes back as an error, never as success.
#include "viewerapp/files/partial_download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "base/files.h"
#include "support/temp_dir.h"
#include "viewerapp/files/checksum.h"

namespace viewerapp {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string sumOf(std::string_view text) {
  sha256Stream hash;
  hash.add(bytesOf(text));
  return hash.hex();
}

std::string noise(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 11;
  for (char& c : out) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  return out;
}

// Writes `text` in pieces as the link hands them over.
base::Status writeAll(partialDownload& part, std::string_view text) {
  for (size_t at = 0; at < text.size(); at += 131072) ZVN_TRY_VOID(part.write(bytesOf(text.substr(at, 131072))));
  return base::ok();
}

std::string contentOf(const std::string& path) { return base::readFile(path).value_or("(unreadable)"); }

TEST(PartialDownloadTest, NamesAHiddenSiblingOfTheDestination) {
  EXPECT_EQ(downloadTempPath("/home/ana/report.pdf"), "/home/ana/.report.pdf.zvnpart");
  EXPECT_EQ(partialDownload("/home/ana/report.pdf").path(), "/home/ana/.report.pdf.zvnpart");
}

// A run from 0 empties whatever is there; a resumed run keeps the bytes before its offset (and
// drops any after it). The sum covers only this run's bytes, as the host's does; the file takes
// the destination's place, replacing a file of that name.
TEST(PartialDownloadTest, CommitRenamesAndTheSumCoversThisRunsBytes) {
  struct Case {
    const char* name;
    std::string before;  // the partial file an earlier run left ("" for none)
    int64_t offset;
    std::string run;  // what this run brings
    bool destinationThere;
  };
  const std::string large = noise((size_t{3} << 20) + 5);  // written and hashed on tasks
  const Case cases[] = {
      {"fresh", "", 0, "hello world", false},
      {"over an old part", "stale bytes", 0, "new", false},
      {"resumed", "01234", 5, "56789", false},
      {"resumed past a longer part", "01234xxxx", 5, "56789", true},
      {"resumed, large", "head", 4, large, false},
      {"empty", "", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    const std::string destination = temp.file("d.bin");
    partialDownload part(destination);
    if (!c.before.empty()) {
      ASSERT_TRUE(base::writeFile(part.path(), c.before));
    }
    if (c.destinationThere) {
      ASSERT_TRUE(base::writeFile(destination, "the old file"));
    }

    ASSERT_TRUE(part.open(c.offset, static_cast<int64_t>(c.run.size())));
    ASSERT_TRUE(writeAll(part, c.run));
    const base::Result<std::string> sum = part.finish();
    ASSERT_TRUE(sum) << sum.error().text();
    EXPECT_EQ(*sum, sumOf(c.run));
    ASSERT_TRUE(part.commit());

    EXPECT_EQ(contentOf(destination), c.before.substr(0, static_cast<size_t>(c.offset)) + c.run);
    EXPECT_FALSE(std::filesystem::exists(part.path()));
  }
}

// Discarded, the partial file goes; left alone (the link dropped, a failure to resume from), it
// stays with every byte handed over. The destination is never touched either way.
TEST(PartialDownloadTest, DiscardRemovesAndAnOwnerLeftAloneKeepsThePart) {
  struct Case {
    const char* name;
    bool discard;
    bool finished;
  };
  const Case cases[] = {
      {"discarded while open", true, false},
      {"discarded after the end", true, true},
      {"left open", false, false},
      {"left after the end", false, true},
  };
  const std::string run = noise((size_t{2} << 20) + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    const std::string destination = temp.file("d.bin");
    ASSERT_TRUE(base::writeFile(destination, "the old file"));
    std::string path;
    {
      partialDownload part(destination);
      path = part.path();
      ASSERT_TRUE(part.open(0, static_cast<int64_t>(run.size())));
      ASSERT_TRUE(writeAll(part, run));
      if (c.finished) {
        ASSERT_TRUE(part.finish());
      }
      if (c.discard) part.discard();
    }
    EXPECT_EQ(std::filesystem::exists(path), !c.discard);
    if (!c.discard) {
      EXPECT_EQ(contentOf(path), run) << "every piece handed over was written";
    }
    EXPECT_EQ(contentOf(destination), "the old file");
  }
}

TEST(PartialDownloadTest, BytesAfterACloseAreDroppedAndTheEndIsAnError) {
  testsupport::TempDir temp;
  partialDownload part(temp.file("d.bin"));
  ASSERT_TRUE(part.open(0, 6));
  ASSERT_TRUE(part.write(bytesOf("abc")));
  part.close();  // a cancel or a dropped link
  EXPECT_TRUE(part.write(bytesOf("def"))) << "the download was decided without them";
  EXPECT_EQ(contentOf(part.path()), "abc");
  const auto sum = part.finish();
  ASSERT_FALSE(sum) << "a closed file has no sum to give";
  EXPECT_EQ(sum.error().text(), "write " + part.path() + ": the file was closed before the download ended");
}

TEST(PartialDownloadTest, OpenAndCommitFailuresAreErrors) {
  testsupport::TempDir temp;
  {
    SCOPED_TRACE("resumed with no part here");
    partialDownload part(temp.file("gone.bin"));
    const auto opened = part.open(7, 10);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "open " + part.path() + ": no such file or directory");
  }
  {
    SCOPED_TRACE("the partial file is a symbolic link");
    const std::string victim = temp.file("victim");
    ASSERT_TRUE(base::writeFile(victim, "keep me"));
    for (const int64_t offset : {int64_t{0}, int64_t{3}}) {
      partialDownload part(temp.file("l.bin"));
      std::filesystem::create_symlink(victim, part.path());
      const auto opened = part.open(offset, 10);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().text(), "open " + part.path() + ": too many levels of symbolic links");
      EXPECT_EQ(contentOf(victim), "keep me") << "offset " << offset;
      std::filesystem::remove(part.path());
    }
  }
  {
    SCOPED_TRACE("the destination is a folder");
    const std::string destination = temp.file("taken");
    std::filesystem::create_directory(destination);
    std::filesystem::create_directory(destination + "/inside");
    partialDownload part(destination);
    ASSERT_TRUE(part.open(0, 3));
    ASSERT_TRUE(part.write(bytesOf("abc")));
    ASSERT_TRUE(part.finish());
    const auto committed = part.commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().text(), "rename " + part.path() + ": is a directory");
    EXPECT_FALSE(std::filesystem::exists(part.path())) << "a failed rename removes the part";
    EXPECT_TRUE(std::filesystem::exists(destination + "/inside"));
  }
}

// Files of this process may grow to `bytes` only: a write past it fails with EFBIG (the signal
// it would raise is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

// A write the disk refuses is an error of the write (or, written on a task, of a later write or
// of the end), never a sum: the file is not what the host sent.
TEST(PartialDownloadTest, AFailedWriteIsAnErrorNotSuccess) {
  for (const int64_t expected : {int64_t{600'000}, int64_t{8} << 20}) {
    SCOPED_TRACE(expected);
    testsupport::TempDir temp;
    partialDownload part(temp.file("d.bin"));
    ASSERT_TRUE(part.open(0, expected));
    const std::string want = "write " + part.path() + ": file too large";
    std::optional<base::Error> failed;
    {
      FileSizeLimit limit(200'000);
      ASSERT_TRUE(limit.ok());
      const std::string run = noise(static_cast<size_t>(expected));
      for (size_t at = 0; at < run.size() && !failed; at += 131072) {
        if (auto written = part.write(bytesOf(std::string_view(run).substr(at, 131072))); !written)
          failed = written.error();
      }
      const auto sum = part.finish();
      ASSERT_FALSE(sum) << "a sum over bytes that never reached the disk";
      EXPECT_EQ(sum.error().text(), want);
    }
    // Written on the read task, the piece that failed says so; written on a task, the pieces
    // may all be handed over before the task meets the limit.
    if (expected <= kSinkPipelineBytes) {
      ASSERT_TRUE(failed.has_value()) << "no write reported the failure";
    }
    if (failed) {
      EXPECT_EQ(failed->text(), want);
    }
  }
}

}  // namespace
}  // namespace viewerapp
