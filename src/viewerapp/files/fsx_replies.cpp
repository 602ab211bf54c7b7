/*
 * Builds the request messages and reads the answers, with no I/O and no mutable shared state. A
 * builder fills only the fields its kind uses and leaves the rest, the id included, at their
 * defaults. A reader goes through fsxHostStatus before it looks at any other field, so a failed
 * answer's fields are never used.
 */
#include "viewerapp/files/fsx_replies.h"

#include "base/format.h"
#include "viewerapp/files/peer_listing.h"
#include "wire/message_kinds.h"

namespace viewerapp {

const base::Error kFsxHostFailed{"fsx: the host could not do it"};
const base::Error kFsxBadAnswer{"fsx: the host's answer does not fit the call"};

namespace {

// The text is for people, the cause is what is() matches: a size of -1 reads "fsx: a size of -1
// bytes" and still tests as kFsxBadAnswer.
base::Error badAnswer(std::string text) { return base::Error::withCause("fsx: " + text, kFsxBadAnswer); }

}  // namespace

// [SECTION] Requests

wire::Msg fsxRequest(std::string kind, std::string path) {
  wire::Msg request;
  request.Kind = std::move(kind);
  request.Path = std::move(path);
  return request;
}

wire::Msg fsxReadRequest(std::string path, int64_t offset, int64_t length) {
  wire::Msg request = fsxRequest(wire::kind::kFsxRead, std::move(path));
  request.Offset = offset;
  request.Length = length;
  return request;
}

wire::Msg fsxWriteRequest(std::string path, int64_t offset, std::string bytes) {
  wire::Msg request = fsxRequest(wire::kind::kFsxWrite, std::move(path));
  request.Offset = offset;
  // The bytes go in raw, not as base64, and kFsxMaxPieceBytes is not checked here; driveFS refuses
  // larger writes before it gets this far.
  request.Data = std::move(bytes);
  return request;
}

wire::Msg fsxTruncateRequest(std::string path, int64_t size) {
  wire::Msg request = fsxRequest(wire::kind::kFsxTruncate, std::move(path));
  request.Size = size;
  return request;
}

wire::Msg fsxRenameRequest(std::string path, std::string to) {
  wire::Msg request = fsxRequest(wire::kind::kFsxRename, std::move(path));
  request.To = std::move(to);
  return request;
}

wire::Msg fsxDropTargetRequest(double x, double y) {
  wire::Msg request;
  request.Kind = wire::kind::kFsxDropTarget;
  request.X = x;
  request.Y = y;
  return request;
}

// [SECTION] Answers

base::Status fsxHostStatus(const wire::Msg& reply) {
  // An empty Error is the only sign of success.
  if (reply.Error.empty()) return base::ok();
  return base::fail(base::Error::withCause(reply.Error, kFsxHostFailed));
}

base::Result<fsxStat> fsxStatOf(const wire::Msg& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  // Checked even when Exists is false, so a missing file must also come with a size of 0 or more.
  if (reply.Size < 0) return base::fail(badAnswer(base::format("a size of %d bytes", reply.Size)));
  return fsxStat{reply.Exists, reply.IsDir, reply.Size, reply.Mtime};
}

base::Result<fsxVolume> fsxVolumeOf(const wire::Msg& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  return fsxVolume{.total = reply.Total, .free = reply.Free};
}

base::Result<int64_t> fsxCountOf(const wire::Msg& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  return reply.N;
}

base::Result<std::vector<wire::DirEntry>> fsxEntriesOf(wire::Msg&& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  // An empty refusal means the listing is good. The check has to come before the move below, which
  // takes the entries out of the reply.
  if (std::string refused = entriesRefusal(reply.Entries); !refused.empty()) return base::fail(badAnswer(refused));
  return std::move(reply.Entries);
}

base::Result<std::string> fsxBytesOf(wire::Msg&& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  // Passed on as it is, without badAnswer's prefix or cause. Empty Data without a DataError is a
  // success.
  if (!reply.DataError.empty()) return base::fail(reply.DataError);
  return std::move(reply.Data);
}

base::Result<std::string> fsxDropPathOf(const wire::Msg& reply) {
  ZVN_TRY_VOID(fsxHostStatus(reply));
  if (std::string refused = remotePathRefusal(reply.Path); !refused.empty()) return base::fail(badAnswer(refused));
  return reply.Path;
}

}  // namespace viewerapp
