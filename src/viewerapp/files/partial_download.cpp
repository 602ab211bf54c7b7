/*
 * Carries one download from opened part file to renamed result. The descriptor from openAt goes to
 * a sink, through which data, the sum and write errors then pass. A non-null sink means the file
 * is open, and the mutex covers each change of it. Committing, discarding and reopening drop the
 * sink before they touch the path.
 */
#include "viewerapp/files/partial_download.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/syserror.h"

namespace viewerapp {
namespace {

// The file for a run from `offset`, never through a symbolic link.
base::Result<int> openAt(const std::string& path, int64_t offset) {
  if (offset < 1) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return base::fail(base::errnoError("open " + path, errno));
    return fd;
  }
  // Without O_CREAT a continued run fails when the part is gone, instead of starting an empty
  // file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::fail(base::errnoError("open " + path, errno));
  // ftruncate would pad a shorter file with zeros, so `offset` must not exceed its length;
  // truncating does not move the position, hence the seek.
  if (::ftruncate(fd, offset) != 0 || ::lseek(fd, offset, SEEK_SET) < 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return base::fail(base::errnoError("truncate " + path, err));
  }
  return fd;
}

}  // namespace

// "/d/a.zip" gives "/d/.a.zip.zvnpart"; staying in the same folder lets commit() use a plain
// rename.
std::string downloadTempPath(const std::string& localPath) {
  return base::joinPath(base::dirName(localPath), "." + base::baseName(localPath) + ".zvnpart");
}

// The path is built from the member, as the parameter is already moved from; destination_ must
// stay declared before path_.
partialDownload::partialDownload(std::string destination)
    : destination_(std::move(destination)), path_(downloadTempPath(destination_)) {}

partialDownload::~partialDownload() { close(); }

base::Status partialDownload::open(int64_t offset, int64_t expected) {
  std::lock_guard lock(mu_);
  closeLocked();
  ZVN_TRY(const int fd, openAt(path_, offset));
  sink_ = downloadSink::open(fd, expected);
  return base::ok();
}

base::Status partialDownload::write(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mu_);
  if (!sink_) return base::ok();  // closed meanwhile: the download was decided without these bytes
  sink_->add(bytes);
  if (const auto failed = sink_->writeError()) return base::fail(base::errnoError("write " + path_, *failed));
  return base::ok();
}

base::Result<std::string> partialDownload::finish() {
  std::lock_guard lock(mu_);
  if (!sink_) return base::fail("write " + path_ + ": the file was closed before the download ended");
  std::string sum = sink_->finish();
  // Read after finish(), so late write failures count, and before closeLocked() destroys the sink.
  const auto failed = sink_->writeError();
  closeLocked();
  if (failed) return base::fail(base::errnoError("write " + path_, *failed));
  return sum;
}

void partialDownload::close() {
  std::lock_guard lock(mu_);
  closeLocked();
}

void partialDownload::closeLocked() { sink_.reset(); }  // the sink writes what it was handed, then closes

base::Status partialDownload::commit() {
  std::lock_guard lock(mu_);
  closeLocked();
  if (::rename(path_.c_str(), destination_.c_str()) == 0) return base::ok();
  const base::Error error = base::errnoError("rename " + path_, errno);
  ::unlink(path_.c_str());
  return base::fail(error);
}

void partialDownload::discard() {
  std::lock_guard lock(mu_);
  closeLocked();
  ::unlink(path_.c_str());
}

}  // namespace viewerapp
