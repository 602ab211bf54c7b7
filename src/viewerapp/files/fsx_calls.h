// fsxCalls: the typed remote file calls, each one fsxCall (the mechanism: fsx.h). Each builds its
// request, makes the call, and returns the call's error as it is, an answer whose "error" is not
// empty as an error with exactly the host's text (kFsxHostFailed), or else the answer's fields,
// read by fsx_replies.h.
//
//   base::Result<std::string> bytes = calls.fsxRead("/srv/a.bin", 0, 131072);  // "" past the end
//   base::Result<int64_t> n = calls.fsxWrite("/srv/a.bin", 0, "hello");       // the host's count
//   base::Status made = calls.fsxErr(fsxRequest(wire::kind::kFsxMkdir, "/srv/new"));
//
// fsxClient makes the calls over the session's link; a stand-in (a test's script, a tool's empty
// folder) gives fsxCall alone and gets the same typed calls.
// Threads: any thread; each call blocks its caller for as long as its fsxCall does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "viewerapp/files/fsx_replies.h"
#include "wire/msg.h"

namespace viewerapp {

class fsxCalls {
 public:
  virtual ~fsxCalls() = default;

  // Sends the request and waits for its answer, which is returned whatever its "error" says.
  virtual base::Result<wire::Msg> fsxCall(wire::Msg request) = 0;
  // fsxCall, then the answer's "error" as an error.
  base::Status fsxErr(wire::Msg request);

  base::Result<fsxStat> fsxStatTimed(const std::string& path);
  base::Result<fsxVolume> fsxStatfs(const std::string& path);
  base::Result<std::vector<wire::DirEntry>> fsxReaddir(const std::string& path);
  // The bytes the host read (empty at the end of the file), as it sent them; data that is not
  // base64 is the call's error.
  base::Result<std::string> fsxRead(const std::string& path, int64_t offset, int64_t length);
  // The count of bytes the host says it wrote, as it says it.
  base::Result<int64_t> fsxWrite(const std::string& path, int64_t offset, std::string bytes);
  base::Status fsxMkdir(const std::string& path);
  base::Status fsxRename(const std::string& path, const std::string& to);
  // The remote folder under a point of the remote screen (fractions of the picture).
  base::Result<std::string> fsxDropTarget(double x, double y);
};

}  // namespace viewerapp
