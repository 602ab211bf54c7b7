#include "viewerapp/run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/end_signals.h"
#include "base/stdlog.h"
#include "viewerapp/window/desk_startup_services.h"

namespace viewerapp {
namespace {

void writeAll(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int Run(int argc, char** argv) {
  // Before any task starts, so that every one inherits the mask: SIGTERM and SIGINT are taken by
  // the watcher below and end the program as closing its windows does.
  base::blockEndSignals();
  // Never destroyed: tasks started by Start may outlive this frame while the process exits.
  static auto* services = new DeskStartupServices();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  StartContext context;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') context.program = argv[0];
  const StartResult started = Start(*services, args, /*parseCommandLine=*/true, context);
  writeAll(stdout, started.out);
  writeAll(stderr, started.err);
  if (started.exitCode) return *started.exitCode;
  auto watched = base::watchEndSignals([](int signal) {
    base::logf("viewer: %s — closing every window", base::endSignalName(signal));
    services->closeEveryWindow();
  });
  if (!watched) {
    // Nothing would take them: the signals end the program on the spot, as they always did.
    base::logf("viewer: %v", watched.error());
    base::unblockEndSignals();
  }
  services->runMainLoop();
  return 0;
}

}  // namespace viewerapp
