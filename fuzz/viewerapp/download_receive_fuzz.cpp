// The file channel from a host while a download is being requested: a transfer queue runs one
// download over an in-memory link, and the input says what the host sends on the file channel
// (and on the control channel's "fs-error") until the link ends. The input is a list of records:
// a type byte (0: a file-channel message, whose "id" 1 stands for the id of the viewer's request;
// 1: file bytes; 2: an "fs-error" with the record as its text; 3: the user cancels), a 16-bit
// big-endian length and that many bytes.
// Properties: never crash; no descriptor stays open once the link ended; a row that finished
// holds exactly the size the host announced at its destination, and no temporary file is left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "base/scheduler.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/transfer_queue.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/memory_pipe.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

const std::string& folder() {
  static const std::string path = [] {
    std::string name = std::filesystem::temp_directory_path().string() + "/zvn-dl-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return name;
  }();
  return path;
}

// The request the viewer sent: its id, read from the host's end of the pipe (the link is not
// sealed here).
int64_t awaitRequest(vtransport::MemoryTransport& host) {
  for (;;) {
    auto message = host.ReadMsg();
    if (!message) std::abort();
    if (message->empty() || (*message)[0] != kChannelControl) continue;
    auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(message->data()) + 1, message->size() - 1));
    if (msg && msg->Kind == "fs-get") return msg->ID;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t descriptorsBefore = openDescriptors();
  {
    base::ManualClock clock;  // stands still: no watchdog fires, the input alone decides
    auto scheduler = std::make_unique<base::Scheduler>(clock);
    auto [viewerEnd, hostEnd] = vtransport::memoryPipe(vtransport::KeepWritten::No);
    auto link = client::make(viewerEnd, {.quiet = [](std::string_view) {}});
    std::atomic<bool> linkUp{true};
    auto owner = std::make_shared<int>(0);

    fsxHooks calls;
    calls.session = [&] { return fsxHooks::linkState{link, true}; };
    calls.isCurrent = [&](const std::shared_ptr<client>&) { return linkUp.load(); };
    calls.quiet = [](std::string_view) {};
    fsxLogGate gate;
    fsxClient fsx(calls, clock, fileTimings{}, gate);

    transferHooks hooks;
    hooks.sessionPhase = [&](const std::shared_ptr<client>&) {
      return linkUp ? transferHooks::phase::Accepted : transferHooks::phase::Gone;
    };
    hooks.currentLink = [&] { return linkUp ? link : nullptr; };
    hooks.isCurrent = [&](const std::shared_ptr<client>&) { return linkUp.load(); };
    hooks.quiet = [](std::string_view) {};
    hooks.log = [](std::string_view) {};
    hooks.invalidate = [] {};
    hooks.owner = [&] { return std::weak_ptr<void>(owner); };
    hooks.persist = [] { return base::ok(); };
    hooks.moveItemFor = [](int) { return base::Result<int>(0); };
    hooks.moveProgress = [](const viewerapp::moveRowEnd&) { return base::ok(); };
    hooks.relistRemote = [] {};
    hooks.relistLocal = [](const std::string&) {};
    hooks.noteLocal = [](std::string) {};
    transferQueue queue(hooks, fsx, clock, *scheduler, fileTimings{});

    const std::string destination = folder() + "/f";
    std::filesystem::remove(destination);
    std::filesystem::remove(downloadTempPath(destination));
    const xferRow row = queue.enqueueDownload("/srv", "f", destination, 0, 0, "");
    std::thread worker([&] { queue.worker(link); });
    const int64_t reqID = awaitRequest(*hostEnd);

    const std::span<const uint8_t> input(data, size);
    size_t at = 0;
    while (at + 3 <= input.size()) {
      const uint8_t type = input[at];
      const size_t length = std::min<size_t>((size_t{input[at + 1]} << 8) | input[at + 2], input.size() - at - 3);
      const auto body = input.subspan(at + 3, length);
      at += 3 + length;
      const std::string text(reinterpret_cast<const char*>(body.data()), body.size());
      switch (type % 4) {
        case 0: {
          auto msg = wire::decodeMsg(text);
          if (msg && msg->ID == 1) {
            msg->ID = reqID;
            const std::string again = wire::encode(*msg);
            queue.onFile(true, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(again.data()), again.size()));
          } else {
            queue.onFile(true, body);
          }
          break;
        }
        case 1: queue.onFile(false, body); break;
        case 2:
          if (queue.errorConcernsDownload("f", "")) queue.signalDL(base::Error(text));
          break;
        case 3: queue.cancelXfer(row); break;
      }
    }

    // The link ends: a run with an outcome still acts on it, one without lets go of its row.
    linkUp = false;
    queue.closeDownloadFile();
    worker.join();

    for (const auto& view : queue.views()) {
      if (view.state != xferState::Done) continue;
      struct stat info {};
      if (::stat(destination.c_str(), &info) != 0 || info.st_size != view.size) std::abort();
      if (std::filesystem::exists(downloadTempPath(destination))) std::abort();
    }
    queue.reset();
    scheduler.reset();
    (void)viewerEnd->Close();
  }
  if (openDescriptors() != descriptorsBefore) std::abort();
  return 0;
}
