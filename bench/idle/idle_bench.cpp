// What an idle viewer costs, measured on the real program under an Xvfb of the bench's own:
//   - the home, idle: CPU (utime + stime from /proc/<pid>/stat), each thread's wake-ups
//     (its voluntary context switches from /proc/<pid>/task/*/status: each is a wait that
//     ended; the involuntary ones, a running thread that another process's work displaced,
//     are shown beside them as preemptions, and depend on the machine's load), the frames
//     the display receives (XDamage on the root window), and resident memory beside a bare
//     GLFW + Dear ImGui window of the same size in the same Xvfb (zvn_idle_bare_window);
//   - a still session against the fake host (one picture, then nothing): the same figures.
// Goals: CPU ≤ 0.5 %, every thread ≤ 1 wake-up a second (one woken once a second can show one
// more than the spell's whole seconds, by where its edges fall), the home 0 frames, the home's
// resident memory ≤ 1.25 × the bare window's. The memory is broken down per mapping kind
// (smaps; thread stacks apart) and, from the viewer's own report (ZVN_MEMORY_REPORT), its font
// atlases and malloc.
//
// Flags: --seconds N (the measured spell, default 30), --settle N (quiet seconds before it,
// default 3). The viewer measured is the one ZVN_IDLE_VIEWER names (scripts/bench sets it to the
// shipped RelWithDebInfo build), else the one built beside this program. Needs Xvfb (the xvfb
// package); prints why when something cannot run.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "fakehost/fake_host.h"

// Last: Xlib defines Status, None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kCpuGoalPercent = 0.5;
constexpr double kWakeGoalPerSecond = 1.0;
constexpr double kMemoryGoalRatio = 1.25;
constexpr auto kStartLimit = 60s;  // for the window to appear and settle
constexpr std::string_view kKey = "246810";

[[noreturn]] void fail(const std::string& what) {
  std::printf("idle bench: cannot run: %s\n", what.c_str());
  std::fflush(stdout);
  std::_Exit(1);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// [SECTION] The display

// XDamage from the library Mesa itself loads; its few entry points declared here.
struct DamageApi {
  using QueryFn = int (*)(Display*, int*, int*);
  using CreateFn = unsigned long (*)(Display*, Drawable, int);
  using SubtractFn = void (*)(Display*, unsigned long, unsigned long, unsigned long);
  QueryFn query = nullptr;
  CreateFn create = nullptr;
  SubtractFn subtract = nullptr;
};
constexpr int kDamageReportNonEmpty = 3;

// Counts what reaches the screen: one count per burst of drawing (a frame), after which the
// damage is taken back so that the next frame counts again.
class FrameCounter {
 public:
  explicit FrameCounter(Display* display) : display_(display) {
    void* library = dlopen("libXdamage.so.1", RTLD_NOW);
    if (library == nullptr) fail("libXdamage.so.1 is not installed");
    api_.query = reinterpret_cast<DamageApi::QueryFn>(dlsym(library, "XDamageQueryExtension"));
    api_.create = reinterpret_cast<DamageApi::CreateFn>(dlsym(library, "XDamageCreate"));
    api_.subtract = reinterpret_cast<DamageApi::SubtractFn>(dlsym(library, "XDamageSubtract"));
    int errorBase = 0;
    if (!api_.query || !api_.create || !api_.subtract || !api_.query(display_, &eventBase_, &errorBase))
      fail("the display has no DAMAGE extension");
    damage_ = api_.create(display_, DefaultRootWindow(display_), kDamageReportNonEmpty);
    XSync(display_, False);
  }
  // Frames since the last call.
  int take() {
    int frames = 0;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == eventBase_) {
        ++frames;
        api_.subtract(display_, damage_, 0, 0);
      }
    }
    XFlush(display_);
    return frames;
  }

 private:
  Display* display_;
  DamageApi api_;
  int eventBase_ = 0;
  unsigned long damage_ = 0;
};

class Xvfb {
 public:
  Xvfb() {
    for (int number = 77; number < 177 && !display_; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        continue;
      name_ = ":" + std::to_string(number);
      base::ProcessOptions options;
      options.argv = {"Xvfb", name_, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
      options.output = base::OutputMode::Null;
      auto started = base::Process::spawn(options);
      if (!started) fail("Xvfb: " + started.error().text());
      process_ = std::move(*started);
      for (int i = 0; i < 100 && !display_; ++i) {
        std::this_thread::sleep_for(50ms);
        display_ = XOpenDisplay(name_.c_str());
      }
      if (!display_) (void)process_->kill();
    }
    if (!display_) fail("no Xvfb display could be opened");
  }
  ~Xvfb() {
    XCloseDisplay(display_);
    (void)process_->kill();
    (void)process_->wait(5s);
  }
  Display* display() { return display_; }
  const std::string& name() const { return name_; }

  // The size of the top-level window of process pid (its _NET_WM_PID), when there is one.
  std::optional<std::pair<int, int>> windowSizeOf(pid_t pid) {
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pidAtom == None) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<std::pair<int, int>> size;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return size;
    for (unsigned i = 0; i < count && !size; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data != nullptr) {
        if (items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
          XWindowAttributes attributes;
          if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
            size = std::make_pair(attributes.width, attributes.height);
        }
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
    return size;
  }

 private:
  std::string name_;
  std::unique_ptr<base::Process> process_;
  Display* display_ = nullptr;
};

// [SECTION] /proc

struct ThreadCount {
  std::string name;
  long wakeups = 0;      // voluntary context switches
  long preemptions = 0;  // involuntary ones
};

long cpuTicks(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3, utime field 14 and stime field 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::map<int, ThreadCount> threadSwitches(pid_t pid) {
  std::map<int, ThreadCount> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ThreadCount count;
    std::istringstream status(readAll(entry.path().string() + "/status"));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) count.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count.wakeups = std::stol(line.substr(line.find(':') + 1));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        count.preemptions = std::stol(line.substr(line.find(':') + 1));
    }
    threads[std::stoi(entry.path().filename().string())] = count;
  }
  return threads;
}

// Resident kilobytes per kind of mapping, from /proc/<pid>/smaps. A thread's stack (glibc's)
// is an anonymous writable mapping right above an anonymous guard mapping without access.
std::map<std::string, long> residentByKind(pid_t pid) {
  constexpr unsigned long kMaxGuardBytes = 64 << 10;
  std::map<std::string, long> kinds;
  std::istringstream smaps(readAll("/proc/" + std::to_string(pid) + "/smaps"));
  std::string line, kind = "other";
  unsigned long guardEnd = 0;  // the end of the mapping before, when it could be a stack's guard
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      std::istringstream head(line);
      std::string range, perms, offset, device, inode, path;
      head >> range >> perms >> offset >> device >> inode;
      std::getline(head, path);
      path.erase(0, std::min(path.size(), path.find_first_not_of(' ')));
      const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
      const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
      const bool aboveGuard = guardEnd != 0 && guardEnd == start;
      guardEnd = path.empty() && perms == "---p" && end - start <= kMaxGuardBytes ? end : 0;
      if (path.empty() && aboveGuard && perms.rfind("rw", 0) == 0) kind = "thread stacks";
      else if (path.empty()) kind = "anonymous (malloc arenas, driver buffers)";
      else if (path == "[heap]") kind = "[heap] (main malloc arena)";
      else if (path == "[stack]") kind = "[stack] (main thread)";
      else if (path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm", 0) == 0 || path.find("memfd:") != std::string::npos)
        kind = "shared memory (X images, driver)";
      else if (path.find("libLLVM") != std::string::npos || path.find("/dri/") != std::string::npos ||
               path.find("libgallium") != std::string::npos)
        kind = "Mesa and LLVM code";
      else if (path.find(".so") != std::string::npos) kind = "other libraries";
      else if (path[0] == '[') kind = path;
      else kind = "program and other files";
      continue;
    }
    if (line.rfind("Rss:", 0) == 0) kinds[kind] += std::stol(line.substr(4));
  }
  return kinds;
}

long residentKiB(pid_t pid) {
  long total = 0;
  for (const auto& [kind, kib] : residentByKind(pid)) total += kib;
  return total;
}

// [SECTION] Runs

struct ThreadWakeups {
  std::string thread;  // "name/tid"
  long wakeups = 0;
  long preemptions = 0;
};

struct Figures {
  double cpuPercent = 0;
  double seconds = 0;  // the measured spell
  int frames = 0;
  std::vector<ThreadWakeups> wakeups;  // most wake-ups first
  long residentKiB = 0;
  std::map<std::string, long> kinds;
};

struct Options {
  int seconds = 30;
  int settle = 3;
  std::string viewer;
  std::string bareWindow;
};

std::unique_ptr<base::Process> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  base::ProcessOptions options;
  options.argv = argv;
  options.extraEnvironment = env;
  options.output = base::OutputMode::Null;
  auto process = base::Process::spawn(options);
  if (!process) fail(argv[0] + ": " + process.error().text());
  return std::move(*process);
}

// Waits until the process has a window and the screen stayed still for `settle` seconds.
void settle(Xvfb& x, FrameCounter& frames, pid_t pid, int seconds) {
  const auto limit = Clock::now() + kStartLimit;
  while (!x.windowSizeOf(pid)) {
    if (Clock::now() > limit) fail("no window appeared");
    std::this_thread::sleep_for(100ms);
  }
  auto quietSince = Clock::now();
  while (Clock::now() - quietSince < std::chrono::seconds(seconds)) {
    if (Clock::now() > limit) break;  // measured as it is: the figures will show the frames
    std::this_thread::sleep_for(50ms);
    if (frames.take() > 0) quietSince = Clock::now();
  }
}

Figures measure(FrameCounter& frames, pid_t pid, int seconds) {
  Figures figures;
  frames.take();
  const auto threadsBefore = threadSwitches(pid);
  const long ticksBefore = cpuTicks(pid);
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    std::this_thread::sleep_for(50ms);
    figures.frames += frames.take();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const long ticks = cpuTicks(pid) - ticksBefore;
  const auto threadsAfter = threadSwitches(pid);
  figures.cpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / elapsed;
  figures.seconds = elapsed;
  for (const auto& [tid, after] : threadsAfter) {
    auto before = threadsBefore.find(tid);
    const bool known = before != threadsBefore.end();
    figures.wakeups.push_back({after.name + "/" + std::to_string(tid),
                               after.wakeups - (known ? before->second.wakeups : 0),
                               after.preemptions - (known ? before->second.preemptions : 0)});
  }
  std::sort(figures.wakeups.begin(), figures.wakeups.end(), [](auto& a, auto& b) { return a.wakeups > b.wakeups; });
  figures.kinds = residentByKind(pid);
  figures.residentKiB = residentKiB(pid);
  return figures;
}

void printActivity(const std::string& what, const Figures& f, bool framesMustBeZero) {
  std::printf("%s: CPU %.2f %% (goal ≤ %.1f %%) %s\n", what.c_str(), f.cpuPercent, kCpuGoalPercent,
              f.cpuPercent <= kCpuGoalPercent ? "met" : "NOT met");
  std::printf("%s: frames drawn %d%s\n", what.c_str(), f.frames,
              framesMustBeZero ? (f.frames == 0 ? " (goal 0) met" : " (goal 0) NOT met") : "");
  const long worst = f.wakeups.empty() ? 0 : f.wakeups.front().wakeups;
  // A thread woken exactly once a second wakes floor(seconds) or floor(seconds) + 1 times in the
  // spell, by where its edges fall.
  const long allowed = long(f.seconds * kWakeGoalPerSecond) + 1;
  std::printf("%s: wake-ups per thread in %.1f s, worst %ld = %.2f/s (goal each ≤ %.0f/s: at most %ld) %s\n",
              what.c_str(), f.seconds, worst, double(worst) / f.seconds, kWakeGoalPerSecond, allowed,
              worst <= allowed ? "met" : "NOT met");
  size_t still = 0;
  for (const ThreadWakeups& t : f.wakeups) {
    if (t.wakeups == 0 && t.preemptions == 0) {
      ++still;
      continue;
    }
    std::printf("    %-28s %5ld wake-ups %6.2f/s   %4ld preempted\n", t.thread.c_str(), t.wakeups,
                double(t.wakeups) / f.seconds, t.preemptions);
  }
  std::printf("    (%zu other threads did not wake)\n", still);
}

void printMemory(const std::string& what, const Figures& f) {
  std::printf("%s: resident %.1f MiB\n", what.c_str(), double(f.residentKiB) / 1024);
  std::vector<std::pair<std::string, long>> kinds(f.kinds.begin(), f.kinds.end());
  std::sort(kinds.begin(), kinds.end(), [](auto& a, auto& b) { return a.second > b.second; });
  for (const auto& [kind, kib] : kinds) {
    if (kind == "thread stacks") {
      const std::string stacks = kind + " (" + std::to_string(f.wakeups.size() - 1) + " threads beside the main one)";
      std::printf("    %-58s %7.1f MiB\n", stacks.c_str(), double(kib) / 1024);
    } else if (kib >= 256) {
      std::printf("    %-58s %7.1f MiB\n", kind.c_str(), double(kib) / 1024);
    }
  }
}

// The viewer's own report (ZVN_MEMORY_REPORT): its last lines, as written at the latest font
// atlas build of each window.
void printViewerReport(const std::string& path) {
  std::istringstream lines(readAll(path));
  std::map<std::string, std::string> latest;  // by the line's first word
  std::string line;
  while (std::getline(lines, line)) latest[line.substr(0, line.find(':'))] = line;
  if (latest.empty()) std::printf("    (the viewer wrote no memory report)\n");
  for (const auto& [key, text] : latest) std::printf("    %s\n", text.c_str());
}

std::vector<std::string> viewerEnvironment(const std::string& home, const Xvfb& x, const std::string& report) {
  std::filesystem::create_directories(home + "/config");
  return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "TMPDIR=" + home, "DISPLAY=" + x.name(),
          "ZVN_MEMORY_REPORT=" + report};
}

void stop(base::Process& process) {
  (void)process.signal(SIGTERM);
  if (!process.wait(5s)) {
    (void)process.kill();
    (void)process.wait(5s);
  }
}

Options parse(int argc, char** argv) {
  Options options;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  options.bareWindow = (self.parent_path() / "zvn_idle_bare_window").string();
  const char* shipped = std::getenv("ZVN_IDLE_VIEWER");
  options.viewer = shipped != nullptr && *shipped != '\0' ? shipped : ZVN_VIEWER_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--seconds") options.seconds = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--settle") options.settle = std::max(0, std::atoi(value().c_str()));
    else if (arg.rfind("--benchmark", 0) == 0) continue;  // scripts/bench passes Google Benchmark flags on
    else fail("unknown flag " + arg + " (--seconds N, --settle N)");
  }
  return options;
}

}  // namespace

// The machine's load averages (/proc/loadavg): figures are read beside it.
std::string loadAverage() {
  std::istringstream fields(readAll("/proc/loadavg"));
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + ", " + five + ", " + fifteen;
}

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  char scratchTemplate[] = "/tmp/zvn-idle-bench-XXXXXX";
  if (mkdtemp(scratchTemplate) == nullptr) fail("no scratch folder");
  const std::string scratch = scratchTemplate;
  Xvfb x;
  FrameCounter frames(x.display());
  std::printf("idle bench: Xvfb %s, %d s measured after %d s without frames; the viewer: %s; load: %s\n",
              x.name().c_str(), options.seconds, options.settle, options.viewer.c_str(), loadAverage().c_str());

  // The home, idle, as a new user first sees it.
  Figures home;
  std::pair<int, int> homeSize{1280, 800};
  {
    const std::string report = scratch + "/home-memory.txt";
    auto viewer = spawn({options.viewer}, viewerEnvironment(scratch + "/home", x, report));
    settle(x, frames, viewer->pid(), options.settle);
    homeSize = x.windowSizeOf(viewer->pid()).value_or(homeSize);
    home = measure(frames, viewer->pid(), options.seconds);
    printActivity("home idle", home, true);
    printMemory("home idle", home);
    printViewerReport(report);
    stop(*viewer);
  }

  // The yardstick: a bare window of the same size.
  {
    auto bare = spawn({options.bareWindow, std::to_string(homeSize.first), std::to_string(homeSize.second)},
                      {"DISPLAY=" + x.name()});
    settle(x, frames, bare->pid(), options.settle);
    Figures figures = measure(frames, bare->pid(), 1);
    printMemory("bare GLFW + ImGui window " + std::to_string(homeSize.first) + "x" + std::to_string(homeSize.second),
                figures);
    const double ratio = double(home.residentKiB) / double(std::max(1L, figures.residentKiB));
    std::printf("home idle: resident %.1f MiB = %.2f × the bare window's %.1f MiB (goal ≤ %.2f ×) %s\n",
                double(home.residentKiB) / 1024, ratio, double(figures.residentKiB) / 1024, kMemoryGoalRatio,
                ratio <= kMemoryGoalRatio ? "met" : "NOT met");
    stop(*bare);
  }

  // A still session: one picture from the fake host, then nothing moves.
  {
    fakehost::Options hostOptions;
    hostOptions.key = std::string(kKey);
    hostOptions.script.video = {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = 1};
    auto host = fakehost::FakeHost::start(hostOptions);
    if (!host) fail("fake host: " + host.error().text());
    const std::string report = scratch + "/session-memory.txt";
    auto viewer = spawn({options.viewer, "-host", "127.0.0.1", "-port", std::to_string((*host)->port()), "-connect",
                         "-e2e", std::string(kKey)},
                        viewerEnvironment(scratch + "/session", x, report));
    if (!(*host)->log().waitFor(fakehost::isEvent("video done"), kStartLimit)) fail("the session showed no picture");
    settle(x, frames, viewer->pid(), options.settle);
    Figures session = measure(frames, viewer->pid(), options.seconds);
    printActivity("still session", session, false);
    printMemory("still session", session);
    printViewerReport(report);
    stop(*viewer);
  }
  std::printf("idle bench: load at the end: %s\n", loadAverage().c_str());
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
