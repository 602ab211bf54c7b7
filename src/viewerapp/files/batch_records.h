// The records of a batch: its tag (the id and name its rows carry), one name clash, and a batch
// held back for the user's overwrite decision. The prompts wait in the session's queue (Files,
// under its lock); the view takes one at a time and shows its dialog.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/msg.h"

namespace viewerapp {

// The batch a transfer row belongs to. Ids start at 1 and are never reused while the session
// lives; the name is the single item's name, empty for several (the views count the files), or
// what a move or a resume calls its batch.
struct batchTag {
  int64_t id = 0;
  std::string name;
  bool operator==(const batchTag&) const = default;
};

// One name clash of a batch: "old" is what is already at the destination, "new" the incoming item.
struct xferConflict {
  std::string Name;
  bool IsDir = false;  // either side is a folder
  int64_t OldSize = 0;
  int64_t NewSize = 0;
  int64_t OldMtime = 0;  // Unix seconds, 0 = unknown
  int64_t NewMtime = 0;
  bool operator==(const xferConflict&) const = default;
};

// A batch waiting for the overwrite decision.
struct pendOverwrite {
  bool isUpload = false;
  std::vector<std::string> uploads;         // local paths (upload batches)
  std::vector<wire::DirEntry> downloads;    // remote items (download batches)
  std::string localDir;                     // the downloads' destination
  std::string remoteDir;                    // the uploads' destination, or the downloads' folder
  std::vector<xferConflict> conflicts;
  batchTag bt;
};

}  // namespace viewerapp
