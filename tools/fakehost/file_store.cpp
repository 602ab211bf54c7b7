/*
 * Resolves each host path through the sandbox box_ and then makes the POSIX calls on the disk path
 * that comes back. Operations on something that must already be there start with existing();
 * create, mkdir and the target of rename start with placeFor(), which asks for the folder instead.
 * Contents are reached through where.disk, while unlink, rmdir, rename and removeAll act on
 * where.entry. Nothing is remembered between calls, so each method resolves its path afresh.
 */
#include "fakehost/file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/format.h"
#include "fakehost/file_handles.h"
#include "base/syserror.h"
#include "base/text.h"

namespace fakehost {
namespace {

// Counts names without a stat of each. A folder that cannot be opened counts as 0, so the listing
// that holds it still succeeds.
int64_t itemsIn(const std::string& folder) {
  DirHandle dir = openDir(folder);
  if (!dir) return 0;
  int64_t count = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Incremented before the test, so a folder of 100,000 entries or more gives exactly 100,000.
    if (++count >= kMaxItemsCounted) break;
  }
  return count;
}

// Names that differ only in case fall back to a byte comparison, so "README" comes before "readme"
// whatever order readdir gave them in.
bool listedBefore(const wire::DirEntry& a, const wire::DirEntry& b) {
  if (a.IsDir != b.IsDir) return a.IsDir;
  const std::string lowerA = base::toLowerAscii(a.Name), lowerB = base::toLowerAscii(b.Name);
  return lowerA != lowerB ? lowerA < lowerB : a.Name < b.Name;
}

}  // namespace

// The error number is a parameter so that a caller can save errno before a close() changes it, or
// pass a fixed code such as EISDIR where no system call failed.
base::Error systemError(std::string_view operation, std::string_view hostPath, int errnum) {
  return base::errorf("fakehost: %s %s: %s", operation, hostPath, base::errnoSentinel(errnum).text());
}

// The drive list is refused before the existence test, so callers that get a HostPath back can use
// its disk path at once.
base::Result<HostPath> FileStore::existing(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, box_.resolve(hostPath));
  if (where.driveList()) return base::fail("fakehost: the drive list is not a folder of its own");
  if (!where.exists) return base::fail(systemError("stat", where.host, ENOENT));
  return where;
}

// [SECTION] Looking

base::Result<wire::DirEntry> FileStore::entryOf(const std::string& folderHost, const std::string& diskFolder,
                                                const std::string& name) const {
  const std::string disk = diskFolder + "/" + name;
  struct stat info {};
  // lstat, not stat: a link has to be seen as a link before deciding whether its target may be
  // shown.
  if (::lstat(disk.c_str(), &info) != 0) return base::fail(systemError("lstat", folderHost, errno));
  if (S_ISLNK(info.st_mode)) {
    // A link is shown as what it leads to only when that is inside; one that leads out is a
    // plain empty file that every operation refuses.
    auto target = box_.resolve(box_.join(folderHost, name));
    if (target && target->exists) {
      (void)::stat(disk.c_str(), &info);
    } else {
      // Replacing the whole mode makes S_ISDIR false below, so itemsIn() never opens a folder
      // outside. The time stays that of the link itself.
      info.st_mode = S_IFREG;
      info.st_size = 0;
    }
  }
  wire::DirEntry entry;
  entry.Name = name;
  entry.IsDir = S_ISDIR(info.st_mode);
  entry.Size = entry.IsDir ? 0 : static_cast<int64_t>(info.st_size);
  entry.Mtime = static_cast<int64_t>(info.st_mtime);
  entry.Hidden = base::startsWith(name, ".");
  // Costs one more directory scan for each subfolder listed, which is what the cap in itemsIn()
  // bounds.
  if (entry.IsDir) entry.Items = itemsIn(disk);
  return entry;
}

base::Result<Listing> FileStore::list(std::string_view hostPath) const {
  Listing listing;
  // Answered before existing(), which refuses the drive list. The roots keep the sandbox's order,
  // and path and parent stay empty.
  if (hostPath.empty()) {
    for (const std::string& root : box_.driveRoots()) listing.entries.push_back(wire::DirEntry{.Name = root, .IsDir = true});
    return listing;
  }
  ZVN_TRY(HostPath where, existing(hostPath));
  if (!where.isDir) return base::fail(base::errorf("fakehost: %s is not a folder", where.host));
  listing.path = where.host;
  listing.parent = box_.parent(where.host);
  DirHandle dir = openDir(where.disk);
  if (!dir) return base::fail(systemError("open", where.host, errno));
  while (const dirent* found = ::readdir(dir.get())) {
    const std::string name(found->d_name);
    if (name == "." || name == "..") continue;
    auto entry = entryOf(where.host, where.disk, name);
    if (entry) listing.entries.push_back(std::move(*entry));  // gone meanwhile: left out
  }
  std::sort(listing.entries.begin(), listing.entries.end(), listedBefore);
  return listing;
}

// Calls resolve() directly because existing() would turn a missing entry into an error. The
// leading :: below reaches the system call; the plain name would find this method.
base::Result<EntryStat> FileStore::stat(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, box_.resolve(hostPath));
  if (where.driveList()) return EntryStat{.exists = true, .isDir = true};
  EntryStat out;
  struct stat info {};
  if (!where.exists || ::stat(where.disk.c_str(), &info) != 0) return out;
  out.exists = true;
  out.isDir = S_ISDIR(info.st_mode);
  out.size = out.isDir ? 0 : static_cast<int64_t>(info.st_size);
  out.mtime = static_cast<int64_t>(info.st_mtime);
  return out;
}

base::Result<Volume> FileStore::volume(std::string_view hostPath) const {
  // An empty path stands for the first drive root, so the sandbox must have at least one.
  ZVN_TRY(HostPath where, existing(hostPath.empty() ? box_.driveRoots().front() : hostPath));
  struct statvfs info {};
  if (::statvfs(where.disk.c_str(), &info) != 0) return base::fail(systemError("statfs", where.host, errno));
  // statvfs counts blocks in f_frsize units, with f_bsize as the fallback when that is 0: 1,000
  // blocks of 4,096 bytes make 4,096,000.
  const auto unit = static_cast<int64_t>(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
  // f_bavail leaves out blocks reserved for privileged users, so free can be less than total minus
  // used.
  return Volume{static_cast<int64_t>(info.f_blocks) * unit, static_cast<int64_t>(info.f_bavail) * unit};
}

// [SECTION] Pieces of files

base::Result<std::string> FileStore::read(std::string_view hostPath, int64_t offset, int64_t length) const {
  if (offset < 0 || length < 0) return base::fail("fakehost: a negative offset or length");
  ZVN_TRY(HostPath where, existing(hostPath));
  // Opening a folder read-only can succeed and fail only at the read, so it is refused here.
  if (where.isDir) return base::fail(systemError("read", where.host, EISDIR));
  Fd file(::open(where.disk.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return base::fail(systemError("open", where.host, errno));
  // The cap comes before the allocation: a request for 5,000,000 bytes gets a buffer of 1,048,576.
  std::string bytes(static_cast<size_t>(std::min(length, kMaxCallReadBytes)), '\0');
  size_t filled = 0;
  // pread may return less than asked, so it goes on until the buffer is full or the file ends.
  // With 10 bytes in the file, offset 4 and length 100, the first call gives 6, the next gives 0,
  // and the buffer shrinks to 6.
  while (filled < bytes.size()) {
    const ssize_t got = ::pread(file.get(), bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(offset + static_cast<int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(systemError("read", where.host, errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

base::Result<int64_t> FileStore::write(std::string_view hostPath, int64_t offset, std::string_view bytes) const {
  if (offset < 0) return base::fail("fakehost: a negative offset");
  ZVN_TRY(HostPath where, existing(hostPath));
  // Without O_TRUNC the bytes outside the written range survive. Writing 3 bytes at offset 10 of a
  // 4-byte file makes it 13 long, with zeros at 4 to 9.
  Fd file(::open(where.disk.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) return base::fail(systemError("open", where.host, errno));
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = ::pwrite(file.get(), bytes.data() + sent, bytes.size() - sent,
                                 static_cast<off_t>(offset + static_cast<int64_t>(sent)));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return base::fail(systemError("write", where.host, errno));
    sent += static_cast<size_t>(put);
  }
  // Equals bytes.size() here, since an error has already returned; bytes put before such an error
  // stay in the file.
  return static_cast<int64_t>(sent);
}

// [SECTION] Entries

base::Result<std::string> FileStore::placeFor(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, box_.resolve(hostPath));
  if (where.driveList() || box_.parent(where.host).empty())
    return base::fail("fakehost: a drive root cannot be made or replaced");
  ZVN_TRY(HostPath folder, box_.resolve(box_.parent(where.host)));
  if (!folder.exists || !folder.isDir) return base::fail(systemError("open", folder.host, ENOENT));
  // Returning the entry found keeps its spelling on disk. Where names compare without case,
  // creating "readme" then opens "README" instead of adding a second file.
  if (where.exists || ::access(where.entry.c_str(), F_OK) == 0) return where.entry;
  return folder.disk + "/" + box_.baseName(hostPath);
}

// There is no O_EXCL, so success does not tell whether the file is new.
base::Status FileStore::create(std::string_view hostPath) const {
  ZVN_TRY(std::string disk, placeFor(hostPath));
  Fd file(::open(disk.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return base::fail(systemError("create", hostPath, errno));
  return base::ok();
}

base::Status FileStore::truncate(std::string_view hostPath, int64_t size) const {
  if (size < 0) return base::fail("fakehost: a negative size");
  ZVN_TRY(HostPath where, existing(hostPath));
  // Growing a file fills the added part with zeros.
  if (::truncate(where.disk.c_str(), static_cast<off_t>(size)) != 0)
    return base::fail(systemError("truncate", where.host, errno));
  return base::ok();
}

base::Status FileStore::unlink(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, existing(hostPath));
  // Checked here because the errno of unlink on a directory differs between systems.
  if (where.isDir) return base::fail(systemError("unlink", where.host, EISDIR));
  if (::unlink(where.entry.c_str()) != 0) return base::fail(systemError("unlink", where.host, errno));
  return base::ok();
}

base::Status FileStore::mkdir(std::string_view hostPath) const {
  // For a name already taken placeFor() gives the existing entry, so mkdir fails with EEXIST.
  ZVN_TRY(std::string disk, placeFor(hostPath));
  if (::mkdir(disk.c_str(), 0755) != 0) return base::fail(systemError("mkdir", hostPath, errno));
  return base::ok();
}

// Only an empty folder goes; a full one comes back as an error and needs removeAll().
base::Status FileStore::rmdir(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, existing(hostPath));
  if (box_.parent(where.host).empty()) return base::fail("fakehost: a drive root cannot be removed");
  if (::rmdir(where.entry.c_str()) != 0) return base::fail(systemError("rmdir", where.host, errno));
  return base::ok();
}

// When the target names another existing file, rename replaces it.
base::Status FileStore::rename(std::string_view from, std::string_view to) const {
  ZVN_TRY(HostPath source, existing(from));
  if (box_.parent(source.host).empty()) return base::fail("fakehost: a drive root cannot be renamed");
  ZVN_TRY(std::string target, placeFor(to));
  // Windows: a new spelling of the same name renames in place.
  if (target == source.entry) {
    ZVN_TRY(HostPath folder, box_.resolve(box_.parent(source.host)));
    target = folder.disk + "/" + box_.baseName(to);
  }
  if (::rename(source.entry.c_str(), target.c_str()) != 0) return base::fail(systemError("rename", source.host, errno));
  return base::ok();
}

base::Status FileStore::removeAll(std::string_view hostPath) const {
  ZVN_TRY(HostPath where, existing(hostPath));
  if (box_.parent(where.host).empty()) return base::fail("fakehost: refusing to delete a drive root");
  std::error_code error;
  // The error_code overload reports a failure instead of throwing; part of the tree may be gone by
  // then.
  std::filesystem::remove_all(where.entry, error);  // links are removed, never followed
  if (error) return base::fail(systemError("remove", where.host, error.value()));
  return base::ok();
}

}  // namespace fakehost
