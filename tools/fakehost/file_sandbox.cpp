/*
 * Translates paths written in the host's own style into real paths on this machine, and refuses
 * those that lead out. open() fixes the table of drives with fully resolved folders. resolve()
 * then has parse() pick a drive and split the rest into checked names, walks those names on disk
 * one at a time, and lets format() spell the canonical host path. Containment is a comparison of
 * text against a drive's stored folder, so both sides must already be free of symbolic links.
 */
#include "fakehost/file_sandbox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/files.h"
#include "base/format.h"
#include "fakehost/file_handles.h"
#include "base/text.h"

namespace fakehost {
namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxPathBytes = 4096;

// Given a null buffer, realpath allocates its answer with malloc, hence the std::free deleter. It
// fails when a component is missing, so this works only for paths that exist.
base::Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return base::fail(base::errorf("fakehost: %q cannot be resolved", path));
  return std::string(real.get());
}

// The separator test after the prefix keeps siblings out: with base "/srv/C", "/srv/C/a" is within
// but "/srv/CD" is not.
bool within(const std::string& path, const std::string& base) {
  return path == base || (path.size() > base.size() && base::startsWith(path, base) && path[base.size()] == '/');
}

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// The entry of `folder` whose name equals `name` without ASCII case, or "".
std::string findFolded(const std::string& folder, std::string_view name) {
  DirHandle dir = openDir(folder);
  if (!dir) return "";
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    // A disk that tells case apart may hold both "A.txt" and "a.txt"; the first one readdir yields
    // wins.
    if (base::equalFoldAscii(candidate, name)) return std::string(candidate);
  }
  return "";
}

}  // namespace

base::Result<FileSandbox> FileSandbox::open(const std::string& root, PathMode mode, std::string_view drives) {
  if (root.empty()) return base::fail("fakehost: the shared folder is not set");
  if (!base::isDirectory(root)) return base::fail(base::errorf("fakehost: the shared folder %q is not a folder", root));
  ZVN_TRY(std::string realRoot, realPath(root));
  std::vector<Drive> list;
  if (mode == PathMode::Posix) {
    // The single POSIX drive sits at index 0, which is what Parsed::drive holds by default.
    list.push_back(Drive{0, realRoot});
    return FileSandbox(mode, std::move(list));
  }
  if (drives.empty()) return base::fail("fakehost: Windows mode needs at least one drive letter");
  for (const char raw : drives) {
    // toupper is undefined for negative values, so the char goes through unsigned char first.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (letter < 'A' || letter > 'Z') return base::fail(base::errorf("fakehost: %q is not a drive letter", raw));
    for (const Drive& known : list) {
      if (known.letter == letter) return base::fail(base::errorf("fakehost: drive %c given twice", letter));
    }
    const std::string folder = base::joinPath(realRoot, std::string(1, letter));
    ZVN_TRY_VOID(base::makeDirs(folder));
    // Resolved again after it is made, because <root>/C may itself be a link and within() needs
    // the real path.
    ZVN_TRY(std::string realFolder, realPath(folder));
    list.push_back(Drive{letter, realFolder});
  }
  return FileSandbox(mode, std::move(list));
}

std::vector<std::string> FileSandbox::driveRoots() const {
  std::vector<std::string> roots;
  for (const Drive& drive : drives_) roots.push_back(format(drive, {}));
  return roots;
}

// [SECTION] The host's path style

base::Status FileSandbox::checkName(std::string_view name) const {
  if (name.empty()) return base::fail("fakehost: an empty name");
  if (name == "." || name == "..") return base::fail(base::errorf("fakehost: %q is not a name", name));
  if (name.size() > kMaxNameBytes) return base::fail("fakehost: the name is longer than 255 bytes");
  for (const char c : name) {
    if (c == '\0') return base::fail(base::errorf("fakehost: the name %q holds a NUL", name));
    if (c == '/') return base::fail(base::errorf("fakehost: the name %q holds a separator", name));
    // From here on only Windows rules apply; in POSIX mode a backslash is an ordinary character of
    // a name.
    if (mode_ != PathMode::Windows) continue;
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte keeps UTF-8 bytes of 0x80 and above from counting as control characters
    // where char is signed.
    if (byte < 0x20 || std::string_view("\\<>:\"|?*").find(c) != std::string_view::npos)
      return base::fail(base::errorf("fakehost: the name %q holds a character Windows refuses", name));
  }
  return base::ok();
}

bool FileSandbox::sameName(std::string_view a, std::string_view b) const {
  return mode_ == PathMode::Windows ? base::equalFoldAscii(a, b) : a == b;
}

base::Result<FileSandbox::Parsed> FileSandbox::parse(std::string_view hostPath) const {
  if (hostPath.size() > kMaxPathBytes) return base::fail("fakehost: the path is too long");
  // The system calls take c_str() and would stop at a NUL, so the path used would differ from the
  // one checked.
  if (hostPath.find('\0') != std::string_view::npos)
    return base::fail(base::errorf("fakehost: the path %q holds a NUL", hostPath));
  Parsed parsed;
  std::string_view rest;
  if (mode_ == PathMode::Posix) {
    if (!base::startsWith(hostPath, "/"))
      return base::fail(base::errorf("fakehost: %q is not an absolute path of this host", hostPath));
    rest = hostPath;
  } else {
    // "C:" alone passes and means the drive's root; "C:docs" fails on its third character and
    // "\\server\share" on its second.
    if (hostPath.size() < 2 || hostPath[1] != ':' || (hostPath.size() > 2 && !isWindowsSeparator(hostPath[2])))
      return base::fail(base::errorf("fakehost: %q is not a drive path of this host", hostPath));
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(hostPath[0])));
    bool found = false;
    for (size_t i = 0; i < drives_.size(); ++i) {
      if (drives_[i].letter == letter) {
        parsed.drive = i;
        found = true;
      }
    }
    if (!found) return base::fail(base::errorf("fakehost: this host has no drive %c:", hostPath[0]));
    rest = hostPath.substr(2);
  }
  size_t start = 0;
  // Each pass takes one piece up to the next separator: "/docs//a.txt" gives "", "docs", "",
  // "a.txt", of which two names remain. An empty rest makes one pass and yields no names.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !(rest[end] == '/' || (mode_ == PathMode::Windows && rest[end] == '\\'))) ++end;
    const std::string_view name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    // Refused even where it would stay inside, as in "/a/../b", so the names handed to resolve()
    // only ever go down.
    if (name == "..") return base::fail(base::errorf("fakehost: %q climbs out of its folder", hostPath));
    ZVN_TRY_VOID(checkName(name));
    parsed.names.emplace_back(name);
  }
  return parsed;
}

std::string FileSandbox::format(const Drive& drive, const std::vector<std::string>& names) const {
  const std::string sep(1, separator());
  // The root already ends in its separator, so join() only has to put separators between names.
  std::string out = mode_ == PathMode::Windows ? std::string(1, drive.letter) + ":\\" : "/";
  return out + base::join(names, sep);
}

std::string FileSandbox::join(std::string_view folder, std::string_view name) const {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/' || folder.back() == '\\') return std::string(folder) + std::string(name);
  return std::string(folder) + separator() + std::string(name);
}

std::string FileSandbox::parent(std::string_view hostPath) const {
  std::string_view trimmed = hostPath;
  // Trimming turns "/" into "" and "C:\" into "C:"; neither has a separator left, so both roots
  // give "" below.
  while (!trimmed.empty() && (trimmed.back() == '/' || (mode_ == PathMode::Windows && trimmed.back() == '\\')))
    trimmed.remove_suffix(1);
  const size_t cut = mode_ == PathMode::Windows ? trimmed.find_last_of("\\/") : trimmed.rfind('/');
  if (trimmed.empty() || cut == std::string_view::npos) return "";
  if (mode_ == PathMode::Posix) return cut == 0 ? "/" : std::string(trimmed.substr(0, cut));
  // "C:\a" is cut at 2 and must give "C:\" with its backslash, while "C:\a\b" is cut at 4 and
  // gives "C:\a".
  if (cut == 2 && trimmed[1] == ':') return std::string(trimmed.substr(0, 2)) + "\\";
  return std::string(trimmed.substr(0, cut));
}

std::string FileSandbox::baseName(std::string_view hostPath) const {
  if (parent(hostPath).empty()) return "";
  std::string_view trimmed = hostPath;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  const size_t cut = mode_ == PathMode::Windows ? trimmed.find_last_of("\\/") : trimmed.rfind('/');
  return std::string(trimmed.substr(cut + 1));
}

// [SECTION] Into the sandbox

base::Result<HostPath> FileSandbox::resolve(std::string_view hostPath) const {
  if (hostPath.empty()) return HostPath{};
  ZVN_TRY(Parsed parsed, parse(hostPath));
  const Drive& drive = drives_[parsed.drive];
  std::string current = drive.disk;
  // Both start at the drive's folder, but `current` follows links and `entry` keeps the last name
  // itself.
  std::string entry = drive.disk;
  std::vector<std::string> spelled;
  bool missing = false;
  for (const std::string& name : parsed.names) {
    const std::string folder = current;
    // Below a missing name there is nothing to look up, so the other names are appended as given.
    // This lets a path that is yet to be created resolve with exists false.
    if (missing) {
      current = base::joinPath(current, name);
      entry = current;
      spelled.push_back(name);
      continue;
    }
    std::string onDisk = name;
    struct stat info {};
    // The exact spelling is tried first; the folder is scanned only when that fails in Windows
    // mode.
    if (::lstat(base::joinPath(current, name).c_str(), &info) != 0 && mode_ == PathMode::Windows) {
      const std::string folded = findFolded(current, name);
      if (!folded.empty()) onDisk = folded;
    }
    const std::string next = base::joinPath(folder, onDisk);
    entry = next;
    spelled.push_back(onDisk);
    // lstat sees a dangling link as present, so it reaches the link check below and is refused
    // instead of passing for a missing file.
    if (::lstat(next.c_str(), &info) != 0) {
      missing = true;
      current = next;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      auto target = realPath(next);
      // The target is held to its own drive: a link from C into D is refused too.
      if (!target || !within(*target, drive.disk))
        return base::fail(base::errorf("fakehost: %q leads out of the shared folder", hostPath));
      // The walk goes on inside the target while `spelled` keeps the link's name, so host still
      // reads "/link/a" when disk points elsewhere.
      current = *target;
      continue;
    }
    current = next;
  }
  HostPath out;
  out.host = format(drive, spelled);
  out.disk = current;
  out.entry = entry;
  struct stat info {};
  if (!missing && ::stat(current.c_str(), &info) == 0) {
    out.exists = true;
    out.isDir = S_ISDIR(info.st_mode);
  }
  return out;
}

}  // namespace fakehost
