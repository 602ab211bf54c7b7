// The remote file calls' requests and what their answers (kFsxAnswer) mean: pure functions, apart
// from the waiting (fsx.h), so that every reading of an answer is checked on its own and fuzzed.
// Paths are the host's own ("/" or "\" separated, remote_paths.h); times are Unix seconds.
// No threads; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "wire/msg.h"

namespace viewerapp {

// An answer whose "error" is not empty: the error has exactly the host's text and wraps this
// (test with is()).
extern const base::Error kFsxHostFailed;  // "fsx: the host could not do it"
// An answer that cannot be true of the call it answers (a negative size, a path too long).
extern const base::Error kFsxBadAnswer;   // "fsx: the host's answer does not fit the call"

// Reads and writes carry their bytes as base64 inside one control message: a piece is at most
// this long, so a message stays well inside what a link carries. The drive refuses larger
// requests and sends nothing.
inline constexpr int64_t kFsxMaxPieceBytes = 16 << 20;

struct fsxStat {
  bool exists = false;
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;
  bool operator==(const fsxStat&) const = default;
};

struct fsxVolume {
  int64_t total = 0;
  int64_t free = 0;
};

// [SECTION] Requests (the id is set by the call)
wire::Msg fsxRequest(std::string kind, std::string path);
wire::Msg fsxReadRequest(std::string path, int64_t offset, int64_t length);
wire::Msg fsxWriteRequest(std::string path, int64_t offset, std::string bytes);
wire::Msg fsxTruncateRequest(std::string path, int64_t size);
wire::Msg fsxRenameRequest(std::string path, std::string to);
wire::Msg fsxDropTargetRequest(double x, double y);

// [SECTION] Answers: each gives the host's failure first, then checks and returns its fields.
base::Status fsxHostStatus(const wire::Msg& reply);
base::Result<fsxStat> fsxStatOf(const wire::Msg& reply);
// The volume's figures as the host gives them (0 or less: not known).
base::Result<fsxVolume> fsxVolumeOf(const wire::Msg& reply);
// The count of bytes written, as the host gives it (a writer decides what 0 or less means).
base::Result<int64_t> fsxCountOf(const wire::Msg& reply);
// A folder's entries; an entry with a negative size makes the whole answer a bad one.
base::Result<std::vector<wire::DirEntry>> fsxEntriesOf(wire::Msg&& reply);
// The bytes of a read, as the host sent them (already within wire::kMaxMessageBytes, the cap on
// every message); the decoding error when "data" was not base64. A reader takes no more than it
// asked for.
base::Result<std::string> fsxBytesOf(wire::Msg&& reply);
// The folder under a drop point; one longer than kMaxRemotePathBytes is a bad answer.
base::Result<std::string> fsxDropPathOf(const wire::Msg& reply);

}  // namespace viewerapp
