/*
 * Turns saved transfer rows into JSON and back, and reads and replaces the one file that holds
 * them. xferStatePath picks the path and says whether its folder is shared; loading and writing
 * both derive their read rules from that flag. A load hands the text to the decoder, where bad
 * content shrinks the result instead of raising an error, while a write reports its failures.
 * Pruning works on rows in memory, so its result reaches the file only through a later write.
 */
#include "viewerapp/files/xfer_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/stored_file.h"
#include "base/syserror.h"

namespace viewerapp {
namespace {

base::StoredFileRules rulesFor(const xferStoreLocation& where) {
  return {.maxBytes = kMaxXfersFileBytes, .owner = where.shared ? base::FileOwner::Us : base::FileOwner::Anyone};
}

std::optional<persistedXfer> decodeRow(const base::Json& item) {
  if (!item.is_object()) return std::nullopt;
  persistedXfer row;
  int64_t dir = 0;
  const bool read = base::readMember(item, "host", row.Host) && base::readMember(item, "dir", dir) &&
                    base::readMember(item, "name", row.Name) && base::readMember(item, "localPath", row.LocalPath) &&
                    base::readMember(item, "remoteDir", row.RemoteDir) && base::readMember(item, "size", row.Size) &&
                    base::readMember(item, "overwrite", row.Overwrite) &&
                    base::readMember(item, "remoteMtime", row.RemoteMtime) &&
                    base::readMember(item, "savedAt", row.SavedAt);
  // The range test is made on the 64-bit value, before the cast: 4294967297 would narrow to 1 and
  // pass for a download.
  if (!read || (dir != 0 && dir != 1)) return std::nullopt;
  row.Dir = static_cast<int>(dir);
  return row;
}

}  // namespace

xferStoreLocation xferStatePathFrom(const std::optional<std::string>& configDir, std::string_view tmpDir) {
  if (configDir && !configDir->empty()) return {base::joinPath(*configDir, kXfersFileName), false};
  const std::string folder = tmpDir.empty() ? std::string("/tmp") : std::string(tmpDir);
  return {base::joinPath(folder, kXfersFileName), true};
}

xferStoreLocation xferStatePath() {
  const char* tmp = std::getenv("TMPDIR");
  // getenv gives null when TMPDIR is unset, and a string_view must not be built from null, so
  // unset becomes empty text.
  return xferStatePathFrom(base::userConfigDir(), tmp ? tmp : "");
}

std::vector<persistedXfer> decodePersistedXfers(std::string_view text) {
  auto parsed = base::parseJson(text, kMaxXfersFileBytes);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<persistedXfer> rows;
  for (const base::Json& item : *parsed) {
    if (auto row = decodeRow(item)) rows.push_back(std::move(*row));
  }
  return rows;
}

std::string encodePersistedXfers(const std::vector<persistedXfer>& rows) {
  base::OrderedJson list = base::OrderedJson::array();
  for (const persistedXfer& row : rows) {
    base::OrderedJson item = base::OrderedJson::object();
    item["host"] = row.Host;
    item["dir"] = row.Dir;
    item["name"] = row.Name;
    item["localPath"] = row.LocalPath;
    item["remoteDir"] = row.RemoteDir;
    item["size"] = row.Size;
    if (row.Overwrite) item["overwrite"] = true;
    if (row.RemoteMtime != 0) item["remoteMtime"] = row.RemoteMtime;
    if (row.SavedAt != 0) item["savedAt"] = row.SavedAt;
    list.push_back(std::move(item));
  }
  return base::dumpIndented(list);
}

std::vector<persistedXfer> loadAllPersistedXfers(const xferStoreLocation& where) {
  auto text = base::readStoredFile(where.path, rulesFor(where));
  // The two tests cover a failed read and a read that gave no content. Both end as no rows, so a
  // caller cannot tell them from an empty list.
  if (!text || !*text) return {};
  return decodePersistedXfers(**text);
}

base::Status writePersistedXfers(const xferStoreLocation& where, const std::vector<persistedXfer>& rows) {
  if (where.shared) {
    struct stat info {};
    // lstat looks at a link itself, where stat would judge its target. When the call fails, for
    // instance because no file exists yet, the write goes on. The test comes before the keep-aside
    // step so that a file refused here is not touched.
    if (::lstat(where.path.c_str(), &info) == 0 &&
        (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
      return base::fail("transfers: " + where.path + " is not a file of ours — left as it is");
    }
  }
  // Content that no longer decodes (or is too large to read) is kept aside, not overwritten.
  auto kept = base::keepUndecodableStoredFile(where.path, rulesFor(where), [](std::string_view content) {
    auto parsed = base::parseJson(content, kMaxXfersFileBytes);
    // Only the outermost value is judged, so an array passes whatever its elements are. null
    // passes too, as it holds no rows to lose.
    return parsed.has_value() && (parsed->is_array() || parsed->is_null());
  });
  if (!kept) return base::fail(base::Error::wrap("transfers", kept.error()));
  const std::string content = encodePersistedXfers(rows);
  // A file the next read would refuse would cost every host its interrupted transfers.
  if (content.size() > kMaxXfersFileBytes)
    return base::fail(base::format("transfers: the rows would take %d bytes, more than the %d a read takes — not saved",
                                   content.size(), kMaxXfersFileBytes));
  auto written = base::writeFileAtomic(where.path, content, {.mode = 0600, .tempPrefix = kXfersTempPrefix});
  if (!written) return base::fail(base::Error::wrap("transfers", written.error()));
  return base::ok();
}

prunedXfers prunePersisted(std::vector<persistedXfer> rows, int64_t nowUnix) {
  prunedXfers out;
  // With nowUnix 1000000 and a lifetime of 604800 seconds, oldest is 395200: a row saved at 395200
  // stays, one saved at 395199 goes and sets dropped.
  const int64_t oldest = nowUnix - kSavedXferLifetime.count();
  for (persistedXfer& row : rows) {
    if (row.SavedAt == 0 || row.SavedAt >= oldest) {
      out.kept.push_back(std::move(row));
    } else {
      out.dropped = true;
    }
  }
  return out;
}

}  // namespace viewerapp
