/*
 * Unpacks a zip archive into an existing folder, refusing the whole archive if any entry's name,
 * type, declared size or link target breaks the rules. unpackZip first lists and checks all
 * entries, then reads and checks all link targets, and only then touches the destination. Writing
 * has its own order: folders and files, then links, then folder modes. Paths are opened one part
 * at a time from the destination's descriptor by openFolder, so no step follows a link on the way
 * down. A failure while writing returns at once and leaves what was already written for the caller
 * to remove.
 */
#include "selfupdate/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "base/format.h"
#include "base/syserror.h"
#include "base/text.h"

namespace selfupdate {
namespace {

constexpr size_t kMaxNameBytes = 4096;
constexpr size_t kMaxPartBytes = 255;
// Bounds the target both when it is read from the archive and when it is checked.
constexpr size_t kMaxLinkTargetBytes = 4096;
constexpr size_t kCopyBytes = 65536;

// libzip's "made by" system for Unix; only then do the external attributes carry a mode.
constexpr uint8_t kOpsysUnix = ZIP_OPSYS_UNIX;

// zip_discard closes the archive without writing anything back, which is all a read-only archive
// needs.
struct ZipClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Sole owner of a descriptor, closed on destruction. -1 means it holds none, and a move leaves the
// source at -1 so that nothing is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

enum class Kind { File, Directory, Link };

// One archive entry after its checks. linkTarget stays empty until unpackZip's second pass fills
// it, and only links get one; mode is not applied to links.
struct Entry {
  zip_uint64_t index = 0;
  EntryPath path;
  Kind kind = Kind::File;
  mode_t mode = 0;
  uint64_t size = 0;
  std::string linkTarget;
};

// Entry names come from the archive, so they pass through printableText before they reach an error
// message.
UnpackFailure failure(std::string reason, std::string_view entry) {
  return UnpackFailure{base::Error(std::move(reason)), base::printableText(entry)};
}

UnpackFailure systemFailure(std::string_view what, int error, std::string_view entry) {
  return UnpackFailure{base::errnoError(what, error), base::printableText(entry)};
}

std::string zipMessage(zip_t* archive) {
  const char* text = zip_strerror(archive);
  return text != nullptr ? text : "unknown archive error";
}

// Opens (making it when missing) the folder `parts` under root, never following a link.
tl::expected<Fd, UnpackFailure> openFolder(int root, const std::vector<std::string>& parts, size_t count,
                                           std::string_view entry) {
  // Duplicates root so that the result can be closed without closing the caller's descriptor. With
  // count 0 the duplicate itself is returned, which is how entries directly under root are
  // handled.
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return tl::unexpected(systemFailure("open folder", errno, entry));
  for (size_t i = 0; i < count; ++i) {
    // An existing name is accepted here because the open below decides whether it is a real
    // folder. New folders get 0700 for now; a folder with its own entry receives its final mode at
    // the end of unpackZip.
    if (::mkdirat(current.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
      return tl::unexpected(systemFailure("make folder", errno, entry));
    // O_NOFOLLOW covers only the last part of a path, so each part is opened by itself relative to
    // the one before. A link or a plain file in that place fails here.
    Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return tl::unexpected(systemFailure("open folder", errno, entry));
    current = std::move(next);
  }
  return current;
}

// Copies one file entry into an open folder. total counts this entry alone, while written belongs
// to the caller and runs across all files of the archive.
tl::expected<void, UnpackFailure> writeFile(zip_t* archive, int folder, const Entry& entry, uint64_t& written,
                                            const UnpackLimits& limits) {
  const std::string& name = entry.path.parts.back();
  const std::string joined = entry.path.joined();
  // O_EXCL makes an existing name an error instead of overwriting it. The file stays at 0600 until
  // its content is complete.
  Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return tl::unexpected(systemFailure("create file", errno, joined));
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(archive, entry.index, 0));
  if (!in) return tl::unexpected(failure("read entry: " + zipMessage(archive), joined));
  std::vector<char> buffer(kCopyBytes);
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
    if (got < 0) return tl::unexpected(failure("read entry: " + std::string(zip_file_strerror(in.get())), joined));
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    written += static_cast<uint64_t>(got);
    // The declared size was used for the checks in listEntries, so data beyond it is refused
    // before this block is written. The test after the loop catches the opposite case, data that
    // ends early.
    if (total > entry.size) return tl::unexpected(failure("entry is longer than the archive says", joined));
    if (written > limits.maxBytes)
      return tl::unexpected(failure(base::format("archive unpacks to more than %d bytes", limits.maxBytes), joined));
    // write may take fewer bytes than asked, so the rest is offered again from done; an
    // interrupted call is simply repeated.
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t n = ::write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return tl::unexpected(systemFailure("write file", errno, joined));
      done += n;
    }
  }
  if (total != entry.size) return tl::unexpected(failure("entry is shorter than the archive says", joined));
  // Set last and through the descriptor: the umask does not apply to fchmod, and a mode without
  // write permission cannot get in the way of the copy.
  if (::fchmod(out.get(), entry.mode) != 0) return tl::unexpected(systemFailure("set mode", errno, joined));
  return {};
}

// In a zip archive a link's target is stored as the entry's content, so it is read like a small
// file.
tl::expected<std::string, UnpackFailure> readLinkTarget(zip_t* archive, const Entry& entry) {
  const std::string joined = entry.path.joined();
  if (entry.size == 0 || entry.size > kMaxLinkTargetBytes)
    return tl::unexpected(failure("link target is empty or too long", joined));
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(archive, entry.index, 0));
  if (!in) return tl::unexpected(failure("read entry: " + zipMessage(archive), joined));
  // One byte more than declared makes extra data visible: for size 10 the buffer holds 11, and a
  // read of 11 fails the comparison just as a read of 9 does.
  std::string target(static_cast<size_t>(entry.size) + 1, '\0');
  const zip_int64_t got = zip_fread(in.get(), target.data(), target.size());
  if (got < 0 || static_cast<uint64_t>(got) != entry.size)
    return tl::unexpected(failure("link target does not read back whole", joined));
  target.resize(static_cast<size_t>(got));
  return target;
}

// Every entry of the archive, checked, before anything is written.
tl::expected<std::vector<Entry>, UnpackFailure> listEntries(zip_t* archive, const UnpackLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return tl::unexpected(failure("cannot count entries", zipMessage(archive)));
  if (static_cast<uint64_t>(count) > limits.maxEntries)
    return tl::unexpected(failure(base::format("archive holds more than %d entries", limits.maxEntries), ""));
  std::vector<Entry> entries;
  std::set<std::string> seen;
  uint64_t declared = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW returns the name's bytes as stored, without conversion, so the checks see
    // what the archive holds. The valid bits say which fields of stat were really filled in.
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0)
      return tl::unexpected(failure("unreadable entry", zipMessage(archive)));
    const std::string_view name(stat.name);
    auto path = checkEntryName(name);
    if (!path) return tl::unexpected(UnpackFailure{path.error(), base::printableText(name)});
    Entry entry;
    entry.index = i;
    entry.path = std::move(*path);
    entry.size = stat.size;
    uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) != 0)
      return tl::unexpected(failure("unreadable entry attributes", name));
    // Unix archivers keep st_mode in the upper 16 bits: 0xA1ED0000 shifts to 0120755, a link with
    // mode 0755. For other systems the mode is taken as 0, meaning unknown.
    const mode_t unixMode = opsys == kOpsysUnix ? static_cast<mode_t>(attributes >> 16) : 0;
    // With no type given the name decides: a trailing slash makes a folder, anything else a file.
    // When a type is given it must agree with the slash, so a regular file named "a/" is refused,
    // and so are devices, pipes and sockets.
    const mode_t type = unixMode & S_IFMT;
    if (type == S_IFLNK) {
      entry.kind = Kind::Link;
      if (entry.path.directory) return tl::unexpected(failure("a link named as a folder", name));
    } else if (type == S_IFDIR || entry.path.directory) {
      entry.kind = Kind::Directory;
      if (type != 0 && type != S_IFDIR) return tl::unexpected(failure("a folder entry of another type", name));
    } else if (type == 0 || type == S_IFREG) {
      entry.kind = Kind::File;
    } else {
      return tl::unexpected(failure("not a file, folder or link", name));
    }
    const mode_t fallback = entry.kind == Kind::Directory ? 0755 : 0644;
    // The mask drops the set-user, set-group and sticky bits, so 0104755 becomes 0755. Entries
    // without a type get the fallback instead.
    entry.mode = (type != 0 ? unixMode : fallback) & 0777;
    if (entry.kind == Kind::Directory) entry.mode |= 0700;  // we must be able to fill and remove it
    // joined() has no trailing slash, so "A.app/x" and "A.app/x/" count as the same entry. Names
    // differing only in letter case do not.
    if (!seen.insert(entry.path.joined()).second) return tl::unexpected(failure("duplicate entry", name));
    // Adds up the declared sizes so that an oversized archive is refused before anything is
    // written; writeFile later counts the real bytes against the same limit.
    declared += entry.size;
    if (declared > limits.maxBytes)
      return tl::unexpected(failure(base::format("archive unpacks to more than %d bytes", limits.maxBytes), name));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::string EntryPath::joined() const { return base::join(parts, "/"); }

// Splits a name into parts that can be opened one by one, refusing names that are absolute, climb
// with ".." or have more than one spelling. The NUL test matters because the parts are later
// passed to system calls as C strings, which would end there.
base::Result<EntryPath> checkEntryName(std::string_view name) {
  if (name.empty()) return base::fail(std::string("empty entry name"));
  if (name.size() > kMaxNameBytes) return base::fail(std::string("entry name too long"));
  if (name.find('\0') != std::string_view::npos) return base::fail(std::string("entry name holds a NUL byte"));
  if (name.find('\\') != std::string_view::npos) return base::fail(std::string("entry name holds a backslash"));
  if (name.front() == '/') return base::fail(std::string("absolute entry name"));
  EntryPath path;
  // Only one slash is taken off: "a/" becomes the folder "a", while "a//" leaves "a/" and fails
  // below on its empty part.
  if (name.back() == '/') {
    path.directory = true;
    name.remove_suffix(1);
  }
  for (const std::string& part : base::split(name, "/")) {
    if (part.empty()) return base::fail(std::string("entry name has an empty part"));
    if (part == "." || part == "..") return base::fail(base::format("entry name has a %q part", part));
    if (part.size() > kMaxPartBytes) return base::fail(std::string("entry name part too long"));
    path.parts.push_back(part);
  }
  return path;
}

base::Status checkSymlinkTarget(const EntryPath& link, std::string_view target, const std::set<std::string>& links) {
  // With a single part the link would sit beside the bundle, and the walk below would have no
  // top-level folder to stay within.
  if (link.parts.size() < 2) return base::fail(std::string("link outside any bundle folder"));
  if (target.empty() || target.size() > kMaxLinkTargetBytes) return base::fail(std::string("link target is empty or too long"));
  if (target.find('\0') != std::string_view::npos) return base::fail(std::string("link target holds a NUL byte"));
  if (target.find('\\') != std::string_view::npos) return base::fail(std::string("link target holds a backslash"));
  if (target.front() == '/') return base::fail(std::string("absolute link target"));
  // Walk the target from the link's folder, as the system would, with the archive's folders as
  // real folders: the walk must never leave the top-level folder, nor go through another link.
  std::vector<std::string> at(link.parts.begin(), link.parts.end() - 1);
  const auto parts = base::split(target, "/");
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.size() <= 1) return base::fail(std::string("link leads out of the bundle"));
      at.pop_back();
      continue;
    }
    at.push_back(part);
    const bool last = i + 1 == parts.size();
    // The final part may itself be a link, since that link's target gets its own check. A trailing
    // slash adds an empty part, so in "L/" the L is not last and is refused when it names a link.
    if (!last && links.count(base::join(at, "/")) != 0) return base::fail(std::string("link leads through another link"));
  }
  return base::ok();
}

tl::expected<void, UnpackFailure> unpackZip(const std::string& zipPath, const std::string& destination,
                                            const UnpackLimits& limits) {
  int openError = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks on the archive and makes opening fail
  // when they do not hold.
  std::unique_ptr<zip_t, ZipClose> archive(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    // The text may belong to error, so it has to be used before zip_error_fini.
    UnpackFailure out = failure("not a readable zip archive", zip_error_strerror(&error));
    zip_error_fini(&error);
    return tl::unexpected(std::move(out));
  }
  auto entries = listEntries(archive.get(), limits);
  if (!entries) return tl::unexpected(entries.error());

  // Two passes are needed: a target may lead through a link that comes later in the archive, so
  // the set must be complete before the first check.
  std::set<std::string> links;
  for (Entry& entry : *entries) {
    if (entry.kind != Kind::Link) continue;
    auto target = readLinkTarget(archive.get(), entry);
    if (!target) return tl::unexpected(target.error());
    entry.linkTarget = std::move(*target);
    links.insert(entry.path.joined());
  }
  for (const Entry& entry : *entries) {
    if (entry.kind != Kind::Link) continue;
    if (auto checked = checkSymlinkTarget(entry.path, entry.linkTarget, links); !checked)
      return tl::unexpected(UnpackFailure{checked.error(), base::printableText(entry.path.joined())});
  }

  // The destination must already exist and be a real folder. Everything below is opened relative
  // to this descriptor.
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return tl::unexpected(systemFailure("open unpack folder", errno, ""));

  // Folders and files first; the folder of the last entry stays open for the next one (-1 while
  // none is: an optional<Fd> made GCC 12 warn of a descriptor it took for unset).
  std::vector<std::string> openPath;
  Fd openFd;
  uint64_t written = 0;
  // Collected here and applied at the very end. Folders that exist only because a deeper entry
  // needed them are not listed and keep 0700.
  std::vector<std::pair<std::vector<std::string>, mode_t>> folderModes;
  for (const Entry& entry : *entries) {
    if (entry.kind == Kind::Link) continue;
    const std::string joined = entry.path.joined();
    // A folder entry opens its whole path, which also creates it; a file entry opens only its
    // parent and leaves the last part to writeFile.
    const size_t depth = entry.kind == Kind::Directory ? entry.path.parts.size() : entry.path.parts.size() - 1;
    const std::vector<std::string> folder(entry.path.parts.begin(), entry.path.parts.begin() + static_cast<long>(depth));
    // Neighbouring entries often share a folder, so "A.app/F/a" followed by "A.app/F/b" opens
    // A.app/F once. openPath must change together with openFd, or a file would land in the wrong
    // folder.
    if (openFd.get() < 0 || folder != openPath) {
      auto opened = openFolder(root.get(), entry.path.parts, depth, joined);
      if (!opened) return tl::unexpected(opened.error());
      openFd = std::move(*opened);
      openPath = folder;
    }
    if (entry.kind == Kind::Directory) {
      folderModes.emplace_back(folder, entry.mode);
      continue;
    }
    if (auto wrote = writeFile(archive.get(), openFd.get(), entry, written, limits); !wrote) return wrote;
  }
  openFd.reset();

  // Links come after all files, so none of the archive's links exists on disk while file content
  // is written. A link whose name is already taken, for example by a folder, makes symlinkat fail.
  for (const Entry& entry : *entries) {
    if (entry.kind != Kind::Link) continue;
    const std::string joined = entry.path.joined();
    auto folder = openFolder(root.get(), entry.path.parts, entry.path.parts.size() - 1, joined);
    if (!folder) return tl::unexpected(folder.error());
    if (::symlinkat(entry.linkTarget.c_str(), folder->get(), entry.path.parts.back().c_str()) != 0)
      return tl::unexpected(systemFailure("make link", errno, joined));
  }
  // openFolder finds these folders already made and only reopens them. fchmod then gives the exact
  // mode, which mkdirat could not promise because of the umask.
  for (const auto& [parts, mode] : folderModes) {
    auto folder = openFolder(root.get(), parts, parts.size(), base::join(parts, "/"));
    if (!folder) return tl::unexpected(folder.error());
    if (::fchmod(folder->get(), mode) != 0) return tl::unexpected(systemFailure("set mode", errno, base::join(parts, "/")));
  }
  return {};
}

}  // namespace selfupdate
