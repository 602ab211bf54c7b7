// One row of the session's transfer list (xfer) and the copy of it that a frame draws (xferView).
// A row is shared by pointer between the list, the worker that runs it and the views, which use
// the pointer as the row's identity; every field is guarded by the queue's lock
// (transfer_queue.h) and read or written only under it.
//
//   queued ──▶ active ──▶ verifying ──▶ done        (an upload: the host's verdict decides)
//     ▲          │  └────────────────────▶ done     (a download: the checksum decides)
//     └──────────┴── interrupted (resumable)        error, canceled: the other ends
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace viewerapp {

enum class xferDir {
  Upload = 0,    // this computer to the remote machine
  Download = 1,  // the remote machine to this computer
};

enum class xferState {
  Queued,     // waiting for the worker; an interrupted row also returns here
  Active,     // being run by the worker
  Verifying,  // an upload whose bytes were all sent, waiting for the host's confirmation
  Done,       // finished; `verified` tells whether the content was confirmed
  Error,      // failed; `err` holds the reason
  Canceled,   // canceled by the user
};

// "queued", "active", "verifying", "done", "error", "canceled".
std::string_view stateText(xferState state);
// Done, Error and Canceled: the row is over.
bool isFinished(xferState state);

// Priorities of a row: the worker runs the highest first.
inline constexpr int kPrioHigh = 1;
inline constexpr int kPrioNormal = 0;
inline constexpr int kPrioLow = -1;

struct xfer {
  int moveItem = 0;          // 1-based move item this row counts towards; 0 when in no move
  xferDir dir = xferDir::Upload;
  int batch = 0;             // 0 for none
  std::string batchName;
  std::string name;          // the file's name on the remote side
  std::string localPath;     // upload: the source; download: the destination
  std::string remoteDir;     // upload: the destination folder; download: the folder holding it
  int64_t size = 0;          // total bytes (the host's announced size once a download began)
  int64_t done = 0;          // bytes at the destination, the part kept from an earlier run included
  xferState state = xferState::Queued;
  std::string err;           // why a failed row failed: a whole sentence for the person
  bool canceled = false;     // the user canceled it, or the host refused the upload being sent
  bool overwrite = false;    // upload: the host may replace a file of that name
  int prio = kPrioNormal;
  bool resumable = false;    // the next run continues from what the destination already holds
  int retries = 0;           // failed confirmations of an upload
  int64_t remoteMtime = 0;   // download: the remote file's time as last reported (0 = unknown)
  int64_t reqID = 0;         // download: the current request's id
  int64_t resumedFrom = 0;   // where the current run started
  std::string resumeNote;    // why the current run could not continue where the last one stopped
  bool verified = false;     // the destination confirmed the content
  bool wholeSum = false;     // ...and by a checksum over the whole file, not by its size alone
  base::SteadyTime startAt{};    // when the current run counted its first bytes; zero until then
  base::Duration dur{};          // how long the row took; set once, when it finishes
  double rate = 0;               // last sampled speed, bytes per second
  double rateSmooth = 0;
  base::SteadyTime lastRateT{};
  int64_t lastRateDone = 0;
  int quietQuarter = 0;      // last quarter (1 to 3) written to the diagnostic log; never reset
  bool running = false;      // a worker is inside this row's run (no second worker picks it)
  int verifyRound = 0;       // counts the row's confirmation waits: a wait of an earlier round ends
};

using xferRow = std::shared_ptr<xfer>;

// What a frame draws of one row, copied under the queue's lock.
struct xferView {
  std::string name;
  std::string errMsg;
  xferState state = xferState::Queued;
  xferDir dir = xferDir::Upload;
  int batch = 0;
  std::string batchName;
  int64_t done = 0;
  int64_t size = 0;
  double rate = 0;
  double rateSmooth = 0;
  base::SteadyTime startAt{};
  base::Duration dur{};
  bool verified = false;
  int prio = kPrioNormal;
  bool resumable = false;
  int64_t resumedFrom = 0;
  std::string resumeNote;
  bool overwrite = false;
  xferRow ptr;  // the live row: its identity for the queue's operations
};

}  // namespace viewerapp
