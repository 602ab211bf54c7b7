// The parent of an arbitrary remote path. Properties: never crash; the parent is "" or a proper
// prefix of the path, so going up always ends at the drive list; joining a name onto a folder
// keeps the folder as a prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewerapp/files/remote_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  for (int steps = 0; !path.empty(); ++steps) {
    const std::string parent = viewerapp::parentOfRemotePath(path);
    if (!parent.empty() && (parent.size() >= path.size() || !path.starts_with(parent))) std::abort();
    if (steps > static_cast<int>(size)) std::abort();  // each step is shorter: this never happens
    const std::string joined = viewerapp::remoteJoin(parent, "child");
    if (!joined.starts_with(parent) || !joined.ends_with("child")) std::abort();
    path = parent;
  }
  return 0;
}
