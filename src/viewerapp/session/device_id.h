// The device identity of this viewer installation: "qvr-viewer-id" in the user's configuration
// folder, "viewer-" and 16 lower-case hex digits made once from 8 random bytes, mode 0600.
// Read on the main thread at start-up, before any task that uses it starts.
#pragma once

#include <string>

#include "base/random.h"
#include "base/stored_file.h"

namespace viewerapp {

inline constexpr const char* kDeviceIDFileName = "qvr-viewer-id";
inline constexpr const char* kUnknownDeviceID = "viewer-unknown";
inline constexpr size_t kMinDeviceIDBytes = 8;     // shorter content is not an id
inline constexpr size_t kMaxDeviceIDBytes = 4096;  // longer content is not read, a new id replaces it
// Only a regular file of ours is read: the folder may be a shared one such as /tmp.
inline constexpr base::StoredFileRules kDeviceIDFileRules{.maxBytes = kMaxDeviceIDBytes,
                                                          .owner = base::FileOwner::Us};

// The user's configuration folder joined with "qvr-viewer-id"; $TMPDIR (else "/tmp") when that
// folder is unknown.
std::string deviceIDPath();

// The stored id when the file holds 8 bytes or more (used exactly as stored); otherwise a new id
// from `random`, written to the file after what was there is kept as "<path>.bad" (a failed write
// is reported through base::reportSaveFailure; the new id is used all the same). A failing random
// source gives "viewer-unknown" and writes nothing.
std::string loadDeviceID(const std::string& path, const base::RandomSource& random);

}  // namespace viewerapp
