// The file operations the fake host performs for the viewer, each on host paths inside its
// sandbox (file_sandbox.h): listings, stat, volume figures, reading and writing pieces, create,
// truncate, unlink, mkdir, rmdir, rename and the recursive delete. Error texts name the host path,
// never where the sandbox lies on this machine.
//
// Stateless beyond the sandbox; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fakehost/file_sandbox.h"
#include "wire/msg.h"

namespace fakehost {

// "fsx-read" answers at most this much; the viewer asks again for the rest.
inline constexpr int64_t kMaxCallReadBytes = 1 << 20;
// A folder's "items" count stops here.
inline constexpr int64_t kMaxItemsCounted = 100'000;

struct Listing {
  std::string path;    // canonical host form
  std::string parent;  // "" above a drive root
  std::vector<wire::DirEntry> entries;  // folders first, then by lower-cased name
};

struct EntryStat {
  bool exists = false;
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds
};

struct Volume {
  int64_t total = 0;
  int64_t free = 0;
};

class FileStore {
 public:
  explicit FileStore(FileSandbox sandbox) : box_(std::move(sandbox)) {}

  const FileSandbox& sandbox() const { return box_; }

  // A folder's entries; "" lists the drives.
  base::Result<Listing> list(std::string_view hostPath) const;
  // A missing entry is not an error (exists false).
  base::Result<EntryStat> stat(std::string_view hostPath) const;
  base::Result<Volume> volume(std::string_view hostPath) const;
  // At most min(length, kMaxCallReadBytes) bytes from offset; "" at or past the end.
  base::Result<std::string> read(std::string_view hostPath, int64_t offset, int64_t length) const;
  // Writes into an existing file; the bytes written.
  base::Result<int64_t> write(std::string_view hostPath, int64_t offset, std::string_view bytes) const;
  base::Status create(std::string_view hostPath) const;  // empty, truncating an existing file
  base::Status truncate(std::string_view hostPath, int64_t size) const;
  base::Status unlink(std::string_view hostPath) const;
  base::Status mkdir(std::string_view hostPath) const;
  base::Status rmdir(std::string_view hostPath) const;
  base::Status rename(std::string_view from, std::string_view to) const;
  // The entry and everything under it; a drive root is refused.
  base::Status removeAll(std::string_view hostPath) const;

  // Where a new entry named by hostPath goes on disk (its folder must exist): an existing entry
  // of the same name in this mode's comparison, else the folder plus the name as given.
  base::Result<std::string> placeFor(std::string_view hostPath) const;

 private:
  base::Result<HostPath> existing(std::string_view hostPath) const;
  base::Result<wire::DirEntry> entryOf(const std::string& folderHost, const std::string& diskFolder,
                                       const std::string& name) const;

  FileSandbox box_;
};

// "fakehost: <operation> <host path>: <system text>".
base::Error systemError(std::string_view operation, std::string_view hostPath, int errnum);

}  // namespace fakehost
