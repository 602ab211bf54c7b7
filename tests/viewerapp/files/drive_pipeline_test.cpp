// The drive's calls in flight without the kernel: driveFS over a layer whose replies are worked
// out only when the drive waits for them, so a test sees which calls were on the wire at once
// and in which order the drive took their answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "viewerapp/files/fusefs.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

// The host: a file of `size` bytes whose byte at offset i is pattern(i), and a record of calls.
class HeldCalls {
 public:
  int64_t size = 0;
  // Answers a call when the drive waits for it; the default reads the pattern and writes it all.
  std::function<base::Result<wire::Msg>(const wire::Msg&)> answer = [this](const wire::Msg& m) { return file(m); };

  static char pattern(int64_t at) { return static_cast<char>('a' + at % 23); }

  base::Result<wire::Msg> file(const wire::Msg& m) {
    wire::Msg out{.Kind = "fsx-r"};
    if (m.Kind == "fsx-read") {
      for (int64_t at = m.Offset; at < std::min(size, m.Offset + m.Length); ++at) out.Data += pattern(at);
    } else if (m.Kind == "fsx-write") {
      out.N = static_cast<int64_t>(m.Data.size());
    } else if (m.Kind == "fsx-stat") {
      out.Exists = true;
      out.Size = size;
    }
    return out;
  }

  driveSend layer() {
    return [this](wire::Msg request) -> std::unique_ptr<driveReply> {
      std::lock_guard lock(mu_);
      log_.push_back("send " + request.Kind + " " + std::to_string(request.Offset));
      sent_.push_back(request);
      mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
      return std::make_unique<reply>(*this, std::move(request));
    };
  }

  std::vector<wire::Msg> sent(std::string_view kind) {
    std::lock_guard lock(mu_);
    std::vector<wire::Msg> out;
    for (const auto& m : sent_)
      if (m.Kind == kind) out.push_back(m);
    return out;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  int inFlight() {
    std::lock_guard lock(mu_);
    return inFlight_;
  }
  int mostInFlight() {
    std::lock_guard lock(mu_);
    return mostInFlight_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    sent_.clear();
    log_.clear();
    mostInFlight_ = inFlight_;
  }

 private:
  class reply final : public driveReply {
   public:
    reply(HeldCalls& calls, wire::Msg request) : calls_(calls), request_(std::move(request)) {}
    ~reply() override {
      if (!waited_) calls_.done(request_, "dropped");
    }
    base::Result<wire::Msg> wait() override {
      waited_ = true;
      calls_.done(request_, "answer");
      return calls_.answer(request_);
    }

   private:
    HeldCalls& calls_;
    wire::Msg request_;
    bool waited_ = false;
  };

  void done(const wire::Msg& request, const std::string& how) {
    std::lock_guard lock(mu_);
    --inFlight_;
    log_.push_back(how + " " + request.Kind + " " + std::to_string(request.Offset));
  }

  std::mutex mu_;
  std::vector<wire::Msg> sent_;
  std::vector<std::string> log_;
  int inFlight_ = 0;
  int mostInFlight_ = 0;
};

constexpr int64_t kPiece = kReadAheadPiece;

class DrivePipelineTest : public ::testing::Test {
 protected:
  driveFS& drive(driveLimits limits = {}) {
    fs_ = std::make_unique<driveFS>(calls_.layer(), "/srv", clock_, fileTimings{}, limits);
    return *fs_;
  }
  // Reads the whole file through the drive in pieces of `chunk`, as the kernel does.
  std::string readAll(driveFS& fs, const char* path, int64_t chunk) {
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (int64_t at = 0;; at += chunk) {
      const int n = fs.read(path, buffer.data(), buffer.size(), at);
      EXPECT_GE(n, 0) << "at " << at;
      if (n <= 0) break;
      out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
  }
  static std::string expected(int64_t size) {
    std::string out;
    for (int64_t at = 0; at < size; ++at) out += HeldCalls::pattern(at);
    return out;
  }

  HeldCalls calls_;
  base::ManualClock clock_;
  std::unique_ptr<driveFS> fs_;
};

// [SECTION] Reads ahead

// A file read from its start has the next pieces on the wire before the kernel asks for them,
// never more than the window, and each byte is asked for once; what comes back is the file,
// whatever size the kernel's reads have and wherever the file ends.
TEST_F(DrivePipelineTest, AFileReadInOrderIsReadAheadAndComesBackWhole) {
  const struct {
    int64_t size;
    int64_t chunk;
  } cases[] = {
      {40 * kPiece, kPiece},           // the kernel's reads match the pieces
      {40 * kPiece + 17, kPiece},      // the file ends inside a piece
      {5 * kPiece + 3, 4096},          // small reads, many per piece
      {3 * kPiece, kPiece + 4096},     // reads across two pieces
      {10, kPiece},                    // a small file: one short answer ends it
      {0, kPiece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes in reads of " << c.chunk);
    calls_.size = c.size;
    driveFS& fs = drive({.readAhead = {.window = 8}});
    calls_.clear();
    EXPECT_EQ(readAll(fs, "/big.bin", c.chunk), expected(c.size));
    EXPECT_LE(calls_.mostInFlight(), 8);
    if (c.size >= 8 * kPiece) {
      EXPECT_EQ(calls_.mostInFlight(), 8) << "the window is used";
    }
    int64_t asked = 0;
    for (const auto& m : calls_.sent("fsx-read")) {
      EXPECT_EQ(m.Path, "/srv/big.bin");
      asked += std::min(m.Length, std::max<int64_t>(c.size - m.Offset, 0));
    }
    EXPECT_EQ(asked, c.size) << "each byte of the file asked for once";
  }
}

// With the size known from the attributes nothing is asked for past the end of the file.
TEST_F(DrivePipelineTest, NothingIsReadPastAKnownSize) {
  calls_.size = 3 * kPiece + 5;
  driveFS& fs = drive({.readAhead = {.window = 16}});
  struct stat st {};
  ASSERT_EQ(fs.getattr("/f", &st), 0);
  EXPECT_EQ(readAll(fs, "/f", kPiece), expected(calls_.size));
  const auto reads = calls_.sent("fsx-read");
  // Four pieces; the read of the last asks once more where it stops (only an empty answer ends
  // a file), and so does a read past the end.
  ASSERT_EQ(reads.size(), 6u);
  EXPECT_EQ(reads[3].Length, 5);
  EXPECT_EQ(reads[4].Offset, 3 * kPiece + 5);
}

// A read that is not where the last one ended reads just what it asks for, as before; pieces
// read ahead are not kept past the attributes' second, nor across a write to the file.
TEST_F(DrivePipelineTest, OtherReadsAndOldOrChangedPiecesGoToTheHost) {
  calls_.size = 64 * kPiece;
  driveFS& fs = drive({.readAhead = {.window = 4}});
  std::vector<char> buffer(kPiece);
  ASSERT_EQ(fs.read("/f", buffer.data(), 100, 10 * kPiece), 100);
  ASSERT_EQ(calls_.sent("fsx-read").size(), 1u) << "a read in the middle of a file reads only itself";

  calls_.clear();
  ASSERT_EQ(fs.read("/f", buffer.data(), kPiece, 0), kPiece);
  ASSERT_EQ(calls_.sent("fsx-read").size(), 4u);
  calls_.clear();
  ASSERT_EQ(fs.read("/f", buffer.data(), kPiece, kPiece), kPiece);
  EXPECT_EQ(calls_.sent("fsx-read").size(), 1u) << "the piece was there; one more goes ahead";

  clock_.advance(1500ms);
  calls_.clear();
  ASSERT_EQ(fs.read("/f", buffer.data(), kPiece, 2 * kPiece), kPiece);
  EXPECT_EQ(calls_.sent("fsx-read").size(), 4u) << "pieces older than a second are asked for again";
  EXPECT_EQ(std::string(buffer.data(), 3), expected(2 * kPiece + 3).substr(2 * kPiece));

  ASSERT_EQ(fs.write("/f", "XYZ", 3, 3 * kPiece), 3);
  calls_.clear();
  ASSERT_EQ(fs.read("/f", buffer.data(), kPiece, 3 * kPiece), kPiece);
  const auto reads = calls_.sent("fsx-read");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].Offset, 3 * kPiece) << "a write drops what was read ahead of its file";
}

// A piece whose call failed is asked for again by the read that needs it, and only that call's
// failure is the read's; a piece nobody reads costs nothing.
TEST_F(DrivePipelineTest, AFailedPieceIsAskedForAgainByTheReadThatNeedsIt) {
  calls_.size = 8 * kPiece;
  std::map<int64_t, int> failures;  // offset -> calls of it that fail
  calls_.answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
    if (m.Kind == "fsx-read" && failures[m.Offset] > 0) {
      --failures[m.Offset];
      return base::fail("fsx timeout");
    }
    return calls_.file(m);
  };
  failures[2 * kPiece] = 1;
  driveFS& fs = drive({.readAhead = {.window = 8}});
  EXPECT_EQ(readAll(fs, "/f", kPiece), expected(calls_.size));
  int asked = 0;
  for (const auto& m : calls_.sent("fsx-read")) asked += m.Offset == 2 * kPiece;
  EXPECT_EQ(asked, 2);

  failures[3 * kPiece] = 2;  // the piece and the read's own call
  calls_.clear();
  drive({.readAhead = {.window = 8}});
  std::vector<char> buffer(kPiece);
  for (int64_t at = 0; at < 3 * kPiece; at += kPiece) ASSERT_EQ(fs_->read("/f", buffer.data(), kPiece, at), kPiece);
  EXPECT_EQ(fs_->read("/f", buffer.data(), kPiece, 3 * kPiece), -EIO);
}

// [SECTION] Writes behind

// Writes in order are all on the wire before the first answer is taken; a close waits for every
// one and says all is well.
TEST_F(DrivePipelineTest, WritesInOrderDoNotWaitForTheirAnswers) {
  driveFS& fs = drive({.writeBehind = {.inFlight = 4}});
  const std::string piece(kPiece, 'w');
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fs.write("/out", piece.data(), piece.size(), i * kPiece), kPiece);
  EXPECT_EQ(calls_.mostInFlight(), 4);
  EXPECT_EQ(calls_.inFlight(), 4);
  EXPECT_EQ(fs.flush("/out"), 0);
  EXPECT_EQ(calls_.inFlight(), 0);
  const auto writes = calls_.sent("fsx-write");
  ASSERT_EQ(writes.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(writes[size_t(i)].Offset, i * kPiece);
}

// A failed write is told to a later call of the same file, once: the next write when it finds
// it (the window full), else the close; other files never hear of it.
TEST_F(DrivePipelineTest, AFailedWriteReachesTheNextCallOfItsFile) {
  calls_.answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
    if (m.Kind == "fsx-write" && m.Path == "/srv/bad" && m.Offset == 1) return wire::Msg{.Kind = "fsx-r", .Error = "The disk is full."};
    if (m.Kind == "fsx-write" && m.Path == "/srv/zero") return wire::Msg{.Kind = "fsx-r", .N = 0};
    return calls_.file(m);
  };
  {
    driveFS& fs = drive({.writeBehind = {.inFlight = 4}});
    EXPECT_EQ(fs.write("/bad", "a", 1, 0), 1);
    EXPECT_EQ(fs.write("/bad", "b", 1, 1), 1);
    EXPECT_EQ(fs.write("/good", "c", 1, 0), 1);
    EXPECT_EQ(fs.flush("/good"), 0);
    EXPECT_EQ(fs.flush("/bad"), -EIO);
    EXPECT_EQ(fs.flush("/bad"), 0) << "told once";
  }
  {
    driveFS& fs = drive({.writeBehind = {.inFlight = 1}});
    EXPECT_EQ(fs.write("/bad", "b", 1, 1), 1);
    EXPECT_EQ(fs.write("/bad", "c", 1, 2), -EIO) << "the window was full: its answer was the failure";
    EXPECT_EQ(fs.flush("/bad"), 0);
    EXPECT_EQ(fs.write("/zero", "z", 1, 0), 1);
    EXPECT_EQ(fs.fsync("/zero"), -EIO) << "a host that wrote nothing";
  }
}

// Whatever must see the file as written waits for its writes first: its attributes, a read, an
// overlapping write, a change, a listing. A host that wrote part of a write is sent the rest.
TEST_F(DrivePipelineTest, WhatMustSeeTheWritesWaitsForThem) {
  const struct {
    const char* what;
    std::function<void(driveFS&)> run;
    std::string call;  // the call that must come after every write's answer
  } cases[] = {
      {"getattr", [](driveFS& fs) { struct stat st {}; fs.getattr("/f", &st); }, "send fsx-stat 0"},
      {"read", [](driveFS& fs) { char b[4]; fs.read("/f", b, 4, 200); }, "send fsx-read 200"},
      {"an overlapping write", [](driveFS& fs) { fs.write("/f", "x", 1, 5); }, "send fsx-write 5"},
      {"rename", [](driveFS& fs) { fs.rename("/f", "/g"); }, "send fsx-rename 0"},
      {"truncate", [](driveFS& fs) { fs.truncate("/f", 2); }, "send fsx-truncate 0"},
      {"a listing", [](driveFS& fs) { fs.readdir("/", [](const char*, const struct stat*) { return false; }); }, "send fsx-readdir 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls_.size = 1000;
    calls_.answer = [&](const wire::Msg& m) -> base::Result<wire::Msg> {
      // The first write comes back half done.
      if (m.Kind == "fsx-write" && m.Offset == 0 && m.Data.size() == 8) return wire::Msg{.Kind = "fsx-r", .N = 4};
      return calls_.file(m);
    };
    driveFS& fs = drive({.writeBehind = {.inFlight = 8}});
    calls_.clear();
    ASSERT_EQ(fs.write("/f", "01234567", 8, 0), 8);
    ASSERT_EQ(fs.write("/f", "89", 2, 8), 2);
    c.run(fs);
    const auto log = calls_.log();
    const auto call = std::find(log.begin(), log.end(), c.call);
    ASSERT_NE(call, log.end()) << ::testing::PrintToString(log);
    for (const char* answer : {"answer fsx-write 0", "answer fsx-write 4", "answer fsx-write 8"})
      EXPECT_LT(std::find(log.begin(), log.end(), answer), call) << answer << " in " << ::testing::PrintToString(log);
    const auto writes = calls_.sent("fsx-write");
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[2].Data, "4567") << "the rest of the half-done write";
    EXPECT_EQ(fs.flush("/f"), 0);
  }
}

}  // namespace
}  // namespace viewerapp
