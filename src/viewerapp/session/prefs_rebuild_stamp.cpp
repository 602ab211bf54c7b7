/*
 * Reads a small decimal count from a lock file, works out the next one and writes it back over the
 * old text in the same file.
 */
#include "viewerapp/session/prefs_rebuild_stamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/stored_file.h"
#include "base/syserror.h"
#include "base/text.h"

namespace viewerapp {
namespace {

// A count's text is a few digits; anything longer is not ours and reads as no count.
constexpr size_t kMaxStampBytes = 32;

}  // namespace

std::string readRebuildStamp(const std::string& lockPath) {
  auto text = base::readStoredFile(lockPath, {.maxBytes = kMaxStampBytes, .owner = base::FileOwner::Us});
  if (!text || !*text) return "";
  return std::string(base::trimSpace(**text));
}

std::string nextRebuildStamp(const std::string& stamp) {
  const auto count = base::parseInt(stamp);
  // A stamp that is no number, is negative or cannot grow restarts at 1, which avoids signed
  // overflow; "7" gives "8".
  if (!count || *count < 0 || *count == std::numeric_limits<long long>::max()) return "1";
  return std::to_string(*count + 1);
}

base::Status writeRebuildStamp(const std::string& lockPath, const std::string& stamp) {
  const int fd = ::open(lockPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::fail(base::errnoError("open " + lockPath, errno));
  base::Status status = base::ok();
  // Without the truncate, a shorter text such as "1" over "250" would leave "150". A short write
  // sets no errno, so EIO is reported for it.
  if (const ssize_t wrote = ::pwrite(fd, stamp.data(), stamp.size(), 0); wrote != static_cast<ssize_t>(stamp.size()))
    status = base::fail(base::errnoError("write " + lockPath, wrote < 0 ? errno : EIO));
  else if (::ftruncate(fd, static_cast<off_t>(stamp.size())) != 0)
    status = base::fail(base::errnoError("truncate " + lockPath, errno));
  ::close(fd);
  return status;
}

}  // namespace viewerapp
