// downloadSink: where the bytes of a download go: the temporary file, and the SHA-256 of the run.
// For a large download the writing and the hashing each have a task of their own, so that the
// link's read task only opens the messages and hands their bytes over, and the three work on
// different cores at once; a small one is written and hashed on the read task, as it comes.
//
//   auto sink = downloadSink::open(fd, bytesToCome);
//   sink->add(piece);                          // the read task, per data message
//   if (auto failed = sink->writeError()) ...  // a write that failed, seen on the next piece
//   std::string sum = sink->finish();          // every piece written and hashed: the sum
//
// Threads: add(), finish() and writeError() on the link's read task, one caller at a time (its
// owner, partial_download.h, holds a lock of its own around them). The writing and hashing
// tasks take the pieces in order from queues of their own (kSinkQueuedPieces each, so a slow
// disk holds the read task back instead of filling the memory); a write error stops the writing
// and waits in `failed_` for the read task. The destructor writes what was handed over, then
// closes the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/queue.h"
#include "base/result.h"
#include "base/task.h"
#include "viewerapp/files/checksum.h"

namespace viewerapp {

// Pieces handed over and not yet written (or hashed): 4 MiB of 128 KiB pieces.
inline constexpr size_t kSinkQueuedPieces = 32;
// Downloads larger than this get the tasks; smaller ones would spend more starting them.
inline constexpr int64_t kSinkPipelineBytes = 1 << 20;

class downloadSink {
 public:
  // Takes the open file `fd` (closed by the sink); `expected` is how much this run will bring.
  static std::unique_ptr<downloadSink> open(int fd, int64_t expected);
  ~downloadSink();
  downloadSink(const downloadSink&) = delete;
  downloadSink& operator=(const downloadSink&) = delete;

  // Writes and hashes the bytes (or hands them to the tasks that do).
  void add(std::span<const uint8_t> bytes);
  // The errno of the first write that failed, once one did; nothing is written after it.
  std::optional<int> writeError() const;
  // Waits until everything handed over is written and hashed; the run's sum.
  std::string finish();

 private:
  using piece = std::shared_ptr<const std::vector<uint8_t>>;
  explicit downloadSink(int fd) : fd_(fd) {}
  void write(std::span<const uint8_t> bytes);
  // A copy of the bytes in the memory of a piece both tasks are done with (no allocation per
  // piece once the queues are full), given back when they are.
  piece copyOf(std::span<const uint8_t> bytes);

  const int fd_;
  sha256Stream hash_;  // the hashing task's, or the caller's without one
  std::atomic<int> failed_{0};
  bool finished_ = false;
  std::string sum_;
  std::mutex spareMu_;                                    // a leaf
  std::vector<std::unique_ptr<std::vector<uint8_t>>> spare_;  // (spareMu_) done with, for reuse
  std::unique_ptr<base::BoundedQueue<piece>> toWrite_;
  std::unique_ptr<base::BoundedQueue<piece>> toHash_;
  base::TaskGroup tasks_;  // last: stopped and joined first
};

}  // namespace viewerapp
