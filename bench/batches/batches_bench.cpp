// One folder of 10,000 small files queued as one batch (armUploadBatchInto) into a session
// connected to the fake host over loopback, with the real files object and the process's saver
// of the transfers file (kept in a scratch configuration folder). Prints the wall time from the
// call to its return (every row queued) and the transfers file's writes over that time (goal: at
// most one per 200 ms, plus the one a flush makes at the end). Flags: --files N (10000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/task.h"
#include "fakehost/fake_host.h"
#include "support/bench_scratch.h"
#include "support/bench_stores.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

}  // namespace

int main(int argc, char** argv) {
  int files = 10'000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--files") files = std::atoi(argv[i + 1]);
  }
  benchsupport::ScratchDir scratch;
  const std::string hostRoot = scratch.path() + "/host";
  const std::string folder = scratch.path() + "/batch";
  fs::create_directories(hostRoot);
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) std::ofstream(folder + "/f" + std::to_string(i) + ".bin") << i;
  ::setenv("XDG_CONFIG_HOME", (scratch.path() + "/config").c_str(), 1);
  fs::create_directories(scratch.path() + "/config");

  fakehost::Options options;
  options.files.root = hostRoot;
  options.logTraffic = false;
  auto host = fakehost::FakeHost::start(std::move(options));
  if (!host) {
    std::fprintf(stderr, "batches bench: the fake host did not start: %s\n", host.error().text().c_str());
    return 1;
  }
  benchsupport::ScratchStores stores(scratch.path());
  auto app = viewerapp::newApp("127.0.0.1", (*host)->port(), "viewer-bench", true, withSessionParts(stores.services()));
  if (!base::go("connect", [app] { app->connect(); })) return 1;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (app->state() != viewerapp::kStateConnected) {
    if (std::chrono::steady_clock::now() > until) {
      std::fprintf(stderr, "batches bench: the session did not connect\n");
      return 1;
    }
    std::this_thread::sleep_for(5ms);
  }

  auto& saver = viewerapp::xferSaver::process();
  saver.flush();
  const int64_t writesBefore = saver.writes();
  const auto start = std::chrono::steady_clock::now();
  static_cast<viewerapp::Files&>(app->files()).armUploadBatchInto("/", {folder});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int64_t writesDuring = saver.writes() - writesBefore;
  saver.flush();
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::printf("batch      %d files queued as one folder batch in %.3f s\n", files, seconds);
  std::printf("writes     %lld transfers-file writes meanwhile, %.1f per second (goal: at most %.1f, one per 200 ms)\n",
              static_cast<long long>(writesDuring), double(writesDuring) / seconds, 1.0 / 0.2);
  app->disconnect();
  (void)base::waitForBackgroundTasks(10s);
  // The rows the disconnect handed in are written now, while the scratch folder still stands
  // (the process's saver outlives main and would otherwise find it gone).
  saver.flush();
  (*host)->stop();
  return 0;
}
