// The drive's calls over a session's remote file calls (fsxClient::fsxSend), for a client that
// outlives the drive (benchmarks, tools/drivemount). The session's own drive holds the session
// only while it calls instead (drive.cpp).
#pragma once

#include "viewerapp/files/drive_calls.h"
#include "viewerapp/files/fsx.h"

namespace viewerapp {

driveSend sendOverFsx(fsxClient& fsx);

}  // namespace viewerapp
