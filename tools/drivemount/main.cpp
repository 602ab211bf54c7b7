// zvn-drivemount <mount point>: mounts a network drive (the viewer's own file system and libfuse
// binding) whose remote side is an empty folder, prints "mounted" once it is, and serves it
// until the folder is unmounted. Killed, it leaves what a crashed viewer leaves: a "fuse.zvn"
// mount whose server is gone.
#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "viewerapp/files/fusefs_host.h"

namespace {

// The empty folder: its root exists, nothing else does, and nothing can be changed.
class emptyFolder final : public viewerapp::fsxCalls {
 public:
  base::Result<wire::Msg> fsxCall(wire::Msg request) override {
    wire::Msg reply;
    reply.Kind = "fsx-r";
    reply.ID = request.ID;
    if (request.Kind == "fsx-stat") {
      reply.Exists = request.Path == "/";
      reply.IsDir = reply.Exists;
    } else if (request.Kind != "fsx-readdir" && request.Kind != "fsx-statfs") {
      reply.Error = "this drive is empty and read-only";
    }
    return reply;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zvn-drivemount <mount point>\n");
    return 2;
  }
  auto fs = std::make_shared<viewerapp::driveFS>(std::make_shared<emptyFolder>(), "/", base::systemClock());
  auto host = viewerapp::fuseHost::mount(fs, argv[1], {});
  if (!host) {
    std::fprintf(stderr, "zvn-drivemount: %s\n", host.error().text().c_str());
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);
  (*host)->loop();
  return 0;
}
