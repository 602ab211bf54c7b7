// partialDownload: the unfinished copy of one download, a hidden sibling of its destination
// ("." + name + ".zvnpart"). One download run owns it: the host's kDownloadBegin opens it
// (emptied for a run from byte 0, otherwise cut to the byte the run continues from), the data is
// written into it and hashed, and the run ends it one of two ways:
//
//   auto part = std::make_shared<partialDownload>(localPath);
//   ZVN_TRY_VOID(part->open(beganAt, bytesToCome));  // the read task, at kDownloadBegin
//   ZVN_TRY_VOID(part->write(piece));                  // per data message
//   ZVN_TRY(std::string sum, part->finish());          // at kDownloadEnd: the run's sum
//   part->commit();   // verified: renamed over the destination
//   part->discard();  // failed for good or canceled once begun: removed
//
// An owner that is neither committed nor discarded (the link dropped, the host went silent, a
// failure the next run can continue from) closes its file and leaves it on disk: the next run
// continues from its length. The destination is only ever touched by commit().
//
// Threads: made and ended by the run (its link's task); open, write and finish on the link's
// read task; close and discard also from a cancel on the window's task. `mu_` (a leaf) guards
// the file and is held while one piece is written and hashed, so a close waits for a piece being
// written and a piece that comes after a close is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/result.h"
#include "viewerapp/files/download_sink.h"

namespace viewerapp {

// The hidden sibling a download is written into until it is verified.
std::string downloadTempPath(const std::string& localPath);

class partialDownload {
 public:
  explicit partialDownload(std::string destination);
  // Closes the file. Unless committed or discarded, it stays on disk for the next run.
  ~partialDownload();
  partialDownload(const partialDownload&) = delete;
  partialDownload& operator=(const partialDownload&) = delete;

  const std::string& path() const { return path_; }

  // Opens the file for a run from byte `offset` that brings `expected` bytes: created (or
  // emptied) for 0, otherwise the part already here, cut to `offset` and positioned there.
  // Never through a symbolic link. A file this owner still had open is closed first.
  base::Status open(int64_t offset, int64_t expected);
  // Writes and hashes the bytes. The error of the first write that failed (this piece's, or an
  // earlier one's when a task writes); nothing is written after it. Bytes that come while no
  // file is open (closed by a cancel or a dropped link meanwhile) are dropped.
  base::Status write(std::span<const uint8_t> bytes);
  // Waits until every piece handed over is written and hashed, then closes the file: the sum of
  // this run's bytes (from the offset it was opened at), or the write error.
  base::Result<std::string> finish();
  // Closes the file after the pieces handed over are written; it stays on disk.
  void close();

  // Closes the file and renames it over the destination (replacing a file of that name). When
  // the rename fails, the partial file is removed and the error returned.
  base::Status commit();
  // Closes the file and removes it.
  void discard();

 private:
  void closeLocked();

  const std::string destination_;
  const std::string path_;
  mutable std::mutex mu_;               // a leaf
  std::unique_ptr<downloadSink> sink_;  // (mu_) the open file; null when none is
};

}  // namespace viewerapp
