// The posix_spawn step of Process (process.h): checks the options, builds the environment and
// the child's descriptors, and starts it. Internal to base.
#pragma once

#include <sys/types.h>

#include "base/process.h"
#include "base/result.h"

namespace base::detail {

struct SpawnedChild {
  pid_t pid = -1;
  int stdinWrite = -1;  // our end of the child's standard input (StdinMode::Pipe), else -1
  int outputRead = -1;  // our end of its output (OutputMode::Capture), else -1
};

Result<SpawnedChild> spawnChild(const ProcessOptions& options);

}  // namespace base::detail
