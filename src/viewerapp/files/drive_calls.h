// How the drive reaches the host: remote file calls that are sent at once and answered later, so
// that a file read in order has its next pieces on the way before the kernel asks for them and a
// file written in order does not wait for each answer (drive_read_ahead.h, drive_write_behind.h).
//
//   driveSend send = sendOver(fsx);                 // fsxClient::fsxSend behind it
//   auto reply = send(fsxReadRequest(path, 0, n));  // on the wire now
//   ...
//   base::Result<wire::Msg> answer = reply->wait(); // the host's kFsxAnswer, or why there is none
//
// A layer that can only call and wait (a test's script, a tool's empty folder) sends replies that
// are ready when they are made (readyReply), with driveLimits::oneAtATime().
// Threads: sends and waits come from libfuse's threads; a reply is waited for by one thread.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "wire/msg.h"

namespace viewerapp {

// A call that was sent; wait() gives the host's kFsxAnswer (once), whatever its "error" says, or why
// there was none.
class driveReply {
 public:
  virtual ~driveReply() = default;
  virtual base::Result<wire::Msg> wait() = 0;
};

// Sends one call; a call that could not be sent comes back as a reply that says why.
using driveSend = std::function<std::unique_ptr<driveReply>(wire::Msg request)>;

// A reply known when it is made.
std::unique_ptr<driveReply> readyReply(base::Result<wire::Msg> answer);

}  // namespace viewerapp
