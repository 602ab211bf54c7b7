// Another viewer process for the transfers-file tests: it saves rows through the process's
// saver into the transfers file of its environment ($XDG_CONFIG_HOME), as a session does, and
// exits the way the desk window does (everything handed in written first).
//
//   zvn-xfersave hosts <prefix> <count>   one save, written at once, per host <prefix><i>
//   zvn-xfersave upload <host> <name> <localPath> <remoteDir> <size>
//                                               one unfinished upload row of the host
//
// Its first line of output is the file's path.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "viewerapp/files/xfer_saver.h"

namespace {

// A viewer writes the file at most once per 200 ms. This short pause between writes stands for
// that without making a test wait minutes, and leaves another program its turn at the lock.
constexpr auto kPauseBetweenWrites = std::chrono::milliseconds(3);

int usage() {
  std::fprintf(stderr, "usage: zvn-xfersave hosts <prefix> <count> | upload <host> <name> <localPath> <remoteDir> <size>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using viewerapp::persistedXfer;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  viewerapp::xferSaver& saver = viewerapp::xferSaver::process();
  std::printf("%s\n", saver.where().path.c_str());
  std::fflush(stdout);
  if (args[0] == "hosts" && args.size() == 3) {
    const int count = std::stoi(args[2]);
    for (int i = 0; i < count; ++i) {
      const std::string host = args[1] + std::to_string(i);
      saver.save(host, {persistedXfer{.Host = host, .Dir = 1, .Name = "f.bin", .LocalPath = "/nowhere/f.bin",
                                      .RemoteDir = "/in", .Size = 1}});
      saver.flush();
      std::this_thread::sleep_for(kPauseBetweenWrites);
    }
  } else if (args[0] == "upload" && args.size() == 6) {
    saver.save(args[1], {persistedXfer{.Host = args[1], .Dir = 0, .Name = args[2], .LocalPath = args[3],
                                       .RemoteDir = args[4], .Size = std::stoll(args[5])}});
  } else {
    return usage();
  }
  viewerapp::flushXfers();
  return 0;
}
