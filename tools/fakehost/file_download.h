// One download the fake host sends: "download-begin" {id, name, offset, size, mtime}, the bytes
// from the offset in chunks of kFileChunkBytes, "download-end" {id, size, sum} with the count and
// SHA-256 of this run's bytes. It starts from 0 when the viewer's mtime is not the file's or the
// offset passes the size. The download faults (file_faults.h) bend each step; the log gets
// "download sent" (or "download canceled", "download stalled", "download cut") with the counts.
//
//   auto sender = std::make_unique<DownloadSender>(session, side, request);   // starts sending
//   sender->cancel();   // the viewer's "fs-cancel": stops, then "download-cancel"
//   sender.reset();     // the session ends: stops without a word
//
// Threads: sends from a thread of its own; cancel() and the destructor run on the session's
// serving task. mutex_ guards canceled_ and the wake-up of a stalled sender.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace fakehost {

class HostSession;
class FileSide;

struct DownloadRequest {
  int64_t id = 0;
  std::string name;  // as the viewer asked
  std::string host;  // canonical host path of the file
  std::string disk;
  int64_t offset = 0;
  int64_t mtime = 0;
};

class DownloadSender {
 public:
  DownloadSender(HostSession& session, FileSide& side, DownloadRequest request);
  ~DownloadSender();
  DownloadSender(const DownloadSender&) = delete;
  DownloadSender& operator=(const DownloadSender&) = delete;

  void cancel();
  bool finished() const { return finished_.load(); }

 private:
  void run(std::stop_token stop);
  // Sends bytes as data messages; false when the link refused them.
  bool sendBytes(const uint8_t* data, size_t size);
  // Waits until the viewer cancels or the session ends; true for a cancel.
  bool waitForCancel(std::stop_token stop);
  bool canceled();
  void sayCanceled();

  HostSession& session_;
  FileSide& side_;
  const DownloadRequest request_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool canceled_ = false;  // guarded by mutex_
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace fakehost
