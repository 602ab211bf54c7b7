// The Linux pasteboard: text through an attached toolkit window, pictures through xclip.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>

#include "base/format.h"
#include "base/process.h"
#include "base/task.h"
#include "base/text.h"
#include "platform/find_program.h"
#include "platform/pasteboard.h"

namespace platform {
namespace {

// More than a session link carries in one message: a larger picture could never be sent anyway.
constexpr size_t kMaxPNGBytes = size_t{64} << 20;

// What one run of a function on the window's thread left behind, shared with that thread: a
// caller that gave up returns at once, and the function may still run later on this state.
struct windowCall {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;  // guarded by mutex: Run returned
  bool ran = false;       // guarded by mutex: the function ran
  std::string text;       // guarded by mutex: what a read found
};

}  // namespace

LinuxPasteboard::LinuxPasteboard(LinuxPasteboardOptions options) : options_(std::move(options)) {}

LinuxPasteboard& processPasteboard() {
  static LinuxPasteboard* board = new LinuxPasteboard();  // never destroyed: tasks may use it at exit
  return *board;
}

// [SECTION] Text through the window

void LinuxPasteboard::attach(int number, TextWindow window) {
  std::lock_guard lock(windowsMu_);
  std::erase_if(windows_, [&](const attached& a) { return a.number == number; });
  windows_.push_back({number, std::move(window), std::this_thread::get_id()});
}

void LinuxPasteboard::detach(int number) {
  std::lock_guard lock(windowsMu_);
  std::erase_if(windows_, [&](const attached& a) { return a.number == number; });
}

std::optional<LinuxPasteboard::attached> LinuxPasteboard::latestWindow() const {
  std::lock_guard lock(windowsMu_);
  if (windows_.empty()) return std::nullopt;
  return windows_.back();
}

bool LinuxPasteboard::onWindow(const attached& window, const std::function<void()>& work) {
  if (!window.window.owner) return false;
  if (std::this_thread::get_id() == window.thread) {
    // On the window's own thread (the home copying an ID): no other thread could run it.
    bool ran = false;
    window.window.owner->Run([&] {
      work();
      ran = true;
    });
    return ran;
  }
  auto call = std::make_shared<windowCall>();
  auto started = base::go("clipboard-window", [call, owner = window.window.owner, work] {
    owner->Run([&] {
      work();
      std::lock_guard lock(call->mutex);
      call->ran = true;
    });
    std::lock_guard lock(call->mutex);
    call->finished = true;
    call->changed.notify_all();
  });
  if (!started) return false;
  std::unique_lock lock(call->mutex);
  // Given up after the limit; the function may still run once the window's thread gets to it.
  call->changed.wait_for(lock, options_.textWindowLimit, [&] { return call->finished; });
  return call->finished && call->ran;
}

base::Result<std::string> LinuxPasteboard::text() {
  const auto window = latestWindow();
  if (!window) return base::fail("clipboard: no window to reach it through");
  auto found = std::make_shared<std::string>();
  auto gate = std::make_shared<std::mutex>();
  const bool ran = onWindow(*window, [read = window->window.read, found, gate] {
    std::string text = read ? read() : std::string();
    std::lock_guard lock(*gate);
    *found = std::move(text);
  });
  if (!ran)
    return base::fail(base::format("clipboard: the window did not answer within %d ms",
                                   std::chrono::duration_cast<std::chrono::milliseconds>(options_.textWindowLimit).count()));
  std::lock_guard lock(*gate);
  return *found;
}

base::Status LinuxPasteboard::setText(std::string_view text) {
  const auto window = latestWindow();
  if (!window) return base::fail("clipboard: no window to reach it through");
  const bool ran = onWindow(*window, [write = window->window.write, copy = std::string(text)] {
    if (write) write(copy);
  });
  if (!ran)
    return base::fail(base::format("clipboard: the window did not answer within %d ms",
                                   std::chrono::duration_cast<std::chrono::milliseconds>(options_.textWindowLimit).count()));
  return base::ok();
}

// [SECTION] Pictures through xclip

std::string LinuxPasteboard::xclipPath() const {
  if (options_.searchPath) return findProgram("xclip", *options_.searchPath);
  const char* path = std::getenv("PATH");
  return findProgram("xclip", path != nullptr ? path : "");
}

base::Result<std::optional<std::string>> LinuxPasteboard::png() {
  const std::string xclip = xclipPath();
  if (xclip.empty()) return std::optional<std::string>();  // no xclip: never a picture

  auto targets = base::runCapture({xclip, "-selection", "clipboard", "-t", "TARGETS", "-o"}, options_.xclipLimit);
  if (!targets) return base::fail(base::errorf("clipboard: xclip: %w", targets.error()));
  // A failed run is an empty clipboard (nobody owns it) or one without a list of forms.
  if (!targets->status.success()) return std::optional<std::string>();
  const auto forms = base::split(targets->output, "\n");
  if (std::find(forms.begin(), forms.end(), "image/png") == forms.end()) return std::optional<std::string>();

  base::ProcessOptions options;
  options.argv = {xclip, "-selection", "clipboard", "-t", "image/png", "-o"};
  options.output = base::OutputMode::Capture;
  options.maxOutputBytes = kMaxPNGBytes + 1;
  ZVN_TRY(auto run, base::Process::spawn(std::move(options)));
  auto status = run->wait(options_.xclipLimit);
  if (!status) {
    (void)run->kill();
    (void)run->wait();
    return base::fail(base::errorf("clipboard: xclip: %w", status.error()));
  }
  if (!status->success()) return std::optional<std::string>();  // the owner changed in between
  std::string bytes = run->output();
  if (bytes.size() > kMaxPNGBytes) return base::fail(base::format("clipboard: the picture is over %d bytes", kMaxPNGBytes));
  if (bytes.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

base::Status LinuxPasteboard::setPNG(std::string_view png) {
  const std::string xclip = xclipPath();
  if (xclip.empty()) return base::fail("clipboard: pictures need the xclip program (sudo apt install xclip)");
  base::ProcessOptions options;
  options.argv = {xclip, "-selection", "clipboard", "-t", "image/png", "-i"};
  const std::optional<uint64_t> before = changeCount();
  options.stdinMode = base::StdinMode::Pipe;
  // xclip stays behind in the background to serve the picture; a captured output would keep our
  // end of its pipe open for as long.
  options.output = base::OutputMode::Null;
  ZVN_TRY(auto run, base::Process::spawn(std::move(options)));
  base::Process* process = run.get();
  std::thread writer;
  try {
    writer = std::thread([process, png] {
      (void)process->writeStdin(png);  // a failure shows in its exit status
      process->closeStdin();
    });
  } catch (const std::system_error&) {
    (void)run->kill();
    (void)run->wait();
    return base::fail("clipboard: xclip: no thread to feed it");
  }
  auto status = run->wait(options_.xclipLimit);
  if (!status) {
    (void)run->kill();
    (void)run->wait();
  }
  run->closeStdin();  // wakes a writer still waiting on a full pipe
  writer.join();
  if (!status) return base::fail(base::errorf("clipboard: xclip: %w", status.error()));
  if (!status->success()) return base::fail(base::format("clipboard: xclip refused the picture (%s)", status->toString()));
  // xclip's first process exits once it has read the picture; the one it leaves behind takes the
  // clipboard a moment later. A read (or a change count) before then still sees the old owner.
  awaitNewOwner(before);
  return base::ok();
}

}  // namespace platform
