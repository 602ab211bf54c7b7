/*
 * Turns typed arguments into one request message, passes it to the virtual fsxCall, and hands the
 * answer to the matching reader in fsx_replies. ZVN_TRY returns early with the call's own error,
 * so a reader only sees an answer that did arrive. No state is kept here between calls.
 */
#include "viewerapp/files/fsx_calls.h"

#include "wire/message_kinds.h"

namespace viewerapp {

base::Status fsxCalls::fsxErr(wire::Msg request) {
  ZVN_TRY(const wire::Msg reply, fsxCall(std::move(request)));
  return fsxHostStatus(reply);
}

base::Result<fsxStat> fsxCalls::fsxStatTimed(const std::string& path) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxRequest(wire::kind::kFsxStat, path)));
  return fsxStatOf(reply);
}

base::Result<fsxVolume> fsxCalls::fsxStatfs(const std::string& path) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxRequest(wire::kind::kFsxStatFs, path)));
  return fsxVolumeOf(reply);
}

base::Result<std::vector<wire::DirEntry>> fsxCalls::fsxReaddir(const std::string& path) {
  // Not const, unlike the reply in fsxStatTimed, so that fsxEntriesOf can move the listing out.
  ZVN_TRY(wire::Msg reply, fsxCall(fsxRequest(wire::kind::kFsxReadDir, path)));
  return fsxEntriesOf(std::move(reply));
}

base::Result<std::string> fsxCalls::fsxRead(const std::string& path, int64_t offset, int64_t length) {
  ZVN_TRY(wire::Msg reply, fsxCall(fsxReadRequest(path, offset, length)));
  return fsxBytesOf(std::move(reply));
}

// A short count is still a success: 3 for the five bytes of "hello" comes back as 3, and the
// caller has to send the remaining two.
base::Result<int64_t> fsxCalls::fsxWrite(const std::string& path, int64_t offset, std::string bytes) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxWriteRequest(path, offset, std::move(bytes))));
  return fsxCountOf(reply);
}

base::Status fsxCalls::fsxMkdir(const std::string& path) { return fsxErr(fsxRequest(wire::kind::kFsxMkdir, path)); }

base::Status fsxCalls::fsxRename(const std::string& path, const std::string& to) {
  return fsxErr(fsxRenameRequest(path, to));
}

base::Result<std::string> fsxCalls::fsxDropTarget(double x, double y) {
  ZVN_TRY(const wire::Msg reply, fsxCall(fsxDropTargetRequest(x, y)));
  return fsxDropPathOf(reply);
}

}  // namespace viewerapp
