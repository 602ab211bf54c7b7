/*
 * Puts the bytes of one download run on disk and through SHA-256, either directly in the caller or
 * through two queues, each drained by its own task. Both tasks share one copy of each piece, whose
 * memory returns to a spare list once neither holds it. The sum says nothing about the disk, so a
 * failed write shows only in writeError().
 */
#include "viewerapp/files/download_sink.h"

#include <unistd.h>

#include <cerrno>

namespace viewerapp {

std::unique_ptr<downloadSink> downloadSink::open(int fd, int64_t expected) {
  std::unique_ptr<downloadSink> sink(new downloadSink(fd));
  // Exactly 1,048,576 bytes still stay with the caller; one byte more starts the tasks.
  if (expected <= kSinkPipelineBytes) return sink;
  auto toWrite = std::make_unique<base::BoundedQueue<piece>>(kSinkQueuedPieces);
  auto toHash = std::make_unique<base::BoundedQueue<piece>>(kSinkQueuedPieces);
  downloadSink* self = sink.get();
  auto writing = sink->tasks_.spawn("download-write", [self, queue = toWrite.get()](std::stop_token) {
    while (auto next = queue->pop()) self->write(**next);
  });
  auto hashing = sink->tasks_.spawn("download-hash", [self, queue = toHash.get()](std::stop_token) {
    while (auto next = queue->pop()) self->hash_.add(**next);
  });
  if (!writing || !hashing) {
    // No task to be had: the read task does both, as for a small download.
    toWrite->close();
    toHash->close();
    // A task that did start holds a raw pointer to its queue, so it must end before the local
    // queues go.
    sink->tasks_.join();
    return sink;
  }
  // Moving the owner leaves the queue at the address the task holds; a set toWrite_ also switches
  // add() to the queues.
  sink->toWrite_ = std::move(toWrite);
  sink->toHash_ = std::move(toHash);
  return sink;
}

downloadSink::~downloadSink() {
  (void)finish();
  ::close(fd_);
}

void downloadSink::write(std::span<const uint8_t> bytes) {
  if (failed_.load() != 0) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and storing 0 would read as no failure.
      failed_.store(n < 0 ? errno : EIO);
      return;
    }
    // A write may be partial: 60 of 100 bytes taken leaves 40 for the next round.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

void downloadSink::add(std::span<const uint8_t> bytes) {
  if (!toWrite_) {
    write(bytes);
    if (failed_.load() == 0) hash_.add(bytes);
    return;
  }
  // One copy out of the link's buffer, shared by both tasks.
  piece shared = copyOf(bytes);
  (void)toWrite_->push(shared);
  (void)toHash_->push(std::move(shared));
}

downloadSink::piece downloadSink::copyOf(std::span<const uint8_t> bytes) {
  std::unique_ptr<std::vector<uint8_t>> memory;
  {
    std::lock_guard lock(spareMu_);
    if (!spare_.empty()) {
      memory = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!memory) memory = std::make_unique<std::vector<uint8_t>>();
  memory->assign(bytes.begin(), bytes.end());
  // Runs on whichever thread drops the last reference, hence the lock.
  return piece(memory.release(), [this](const std::vector<uint8_t>* done) {
    std::unique_ptr<std::vector<uint8_t>> back(const_cast<std::vector<uint8_t>*>(done));
    std::lock_guard lock(spareMu_);
    spare_.push_back(std::move(back));
  });
}

std::optional<int> downloadSink::writeError() const {
  const int failed = failed_.load();
  if (failed == 0) return std::nullopt;
  return failed;
}

std::string downloadSink::finish() {
  if (finished_) return sum_;
  finished_ = true;
  if (toWrite_) {
    toWrite_->close();  // the tasks take what is queued, then end
    toHash_->close();
    tasks_.join();
  }
  // With the tasks joined, nothing else touches hash_.
  sum_ = hash_.hex();
  return sum_;
}

}  // namespace viewerapp
