// The transfers file: "qvr-viewer-transfers.json" in the user's configuration folder (in $TMPDIR,
// else "/tmp", when there is none), one JSON array of saved rows, two-space indented, mode 0600,
// shared by every session tab of the process and rewritten whole by each save. The unfinished
// rows of each host are mirrored there so that transfers cut off by a crash, a quit or a lost
// link can be offered again later (resume.cpp). This file holds the format, the place and the
// single read and write; the process-wide saver that coalesces saves is xfer_saver.h.
//
// In a shared folder ($TMPDIR or "/tmp") the file is read only when it is a regular file of
// ours, and a symbolic link or another user's file found there is never replaced. A missing,
// unreadable or undecodable file reads as empty; an undecodable one is kept aside as "<path>.bad"
// before the next write replaces it.
//
// Pure functions and file I/O; any thread. Callers serialise writes (the saver's file lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace viewerapp {

inline constexpr const char* kXfersFileName = "qvr-viewer-transfers.json";
inline constexpr const char* kXfersTempPrefix = ".zvn-transfers-";
// A saved row older than this is dropped (a row saved without a time never is).
inline constexpr std::chrono::seconds kSavedXferLifetime{7 * 24 * 3600};
// The rows kept per host: the first (oldest) ones of its list.
inline constexpr size_t kMaxSavedXfersPerHost = 200;
// A larger file is not read (it reads as empty and is kept aside before the next write).
inline constexpr size_t kMaxXfersFileBytes = 32 << 20;

// One saved row. JSON keys in this order: "host", "dir", "name", "localPath", "remoteDir",
// "size", "overwrite" (left out when false), "remoteMtime" (left out when 0), "savedAt" (Unix
// seconds; left out when 0).
struct persistedXfer {
  std::string Host;  // the session's target as it names it; compared exactly (case counts)
  int Dir = 0;       // 0 upload, 1 download
  std::string Name;
  std::string LocalPath;
  std::string RemoteDir;
  int64_t Size = 0;
  bool Overwrite = false;
  int64_t RemoteMtime = 0;
  int64_t SavedAt = 0;
  bool operator==(const persistedXfer&) const = default;
};

// Where the file is, and whether that folder is a shared one.
struct xferStoreLocation {
  std::string path;
  bool shared = false;  // $TMPDIR or "/tmp": the owner and link rules apply
};

// The place from the configuration folder (none or empty: the temporary folder) and $TMPDIR
// (empty: "/tmp").
xferStoreLocation xferStatePathFrom(const std::optional<std::string>& configDir, std::string_view tmpDir);
// The place for this process's environment.
xferStoreLocation xferStatePath();

// The rows of a file's content; anything but an array of objects reads as empty ("null",
// garbage), and an element that is not a row (not an object, a member of the wrong type, a
// direction other than 0 or 1) is left out.
std::vector<persistedXfer> decodePersistedXfers(std::string_view text);
// The content written for the rows (no final new line).
std::string encodePersistedXfers(const std::vector<persistedXfer>& rows);

// The rows in the file; empty when there is none or it cannot be read or decoded.
std::vector<persistedXfer> loadAllPersistedXfers(const xferStoreLocation& where);

// Replaces the file with the rows, atomically (temporary file and rename, 0600). Refuses, and
// changes nothing, when a shared folder holds a link or another user's file at the path.
base::Status writePersistedXfers(const xferStoreLocation& where, const std::vector<persistedXfer>& rows);

struct prunedXfers {
  std::vector<persistedXfer> kept;
  bool dropped = false;
};
// Keeps, in order, the rows saved at `nowUnix` minus the lifetime or later, and those saved
// without a time.
prunedXfers prunePersisted(std::vector<persistedXfer> rows, int64_t nowUnix);

}  // namespace viewerapp
