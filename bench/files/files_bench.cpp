// Transfers between a session and the fake host over loopback, through the real files object
// and its transfer queue, each file verified (the host's verdict on an upload, the checksum of a
// download):
//   - one file of 256 MiB up and down: MiB/s (goal: at least twice scp's, reference.sh);
//   - 2,000 files of 4 KiB up into one folder, then down again: files/s (goal: at least scp -r's);
//   - the process's threads before the first transfer and after the last (goal: flat).
// Each figure is the median of --rounds runs. reference.sh sets sha256sum, openssl speed and scp
// to a loopback sshd beside it, with runs of this program (--once) and of scp taking turns.
//
// Flags: --rounds N (5), --size-mib N (256), --files N (2000), --only KIND (up, down, many-up,
// many-down; all when not given), --work DIR (the folder to keep the files in; a scratch folder
// removed at the end when not given), --prepare (only write the files under --work and end),
// --once KIND (one run of KIND, printed as "KIND SECONDS"; needs --work and --prepare before).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/task.h"
#include "fakehost/fake_host.h"
#include "platform/fake_credential_store.h"
#include "support/bench_scratch.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using viewerapp::xferRow;

struct Flags {
  int rounds = 5;
  int64_t sizeMiB = 256;
  int files = 2000;
  std::string only;
  std::string work;
  bool prepare = false;
  std::string once;
};

const std::vector<std::string> kKinds = {"up", "down", "many-up", "many-down"};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "files bench: %s\nflags: --rounds N --size-mib N --files N --only KIND --work DIR --prepare --once "
               "KIND (KIND: up, down, many-up, many-down)\n",
               why.c_str());
  std::exit(2);
}

Flags parse(int argc, char** argv) {
  Flags out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--rounds") {
      out.rounds = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--size-mib") {
      out.sizeMiB = std::max<int64_t>(1, std::atoll(value().c_str()));
    } else if (arg == "--files") {
      out.files = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--only") {
      out.only = value();
    } else if (arg == "--work") {
      out.work = value();
    } else if (arg == "--prepare") {
      out.prepare = true;
    } else if (arg == "--once") {
      out.once = value();
    } else {
      usage("unknown flag " + arg);
    }
  }
  for (const std::string* kind : {&out.only, &out.once})
    if (!kind->empty() && std::find(kKinds.begin(), kKinds.end(), *kind) == kKinds.end()) usage("no kind " + *kind);
  if ((out.prepare || !out.once.empty()) && out.work.empty()) usage("--prepare and --once need --work");
  return out;
}

size_t threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  return 0;
}

// Bytes no compressor or cache of equal pages helps with (xorshift).
void writeNoise(const std::string& path, int64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int64_t left = size; left > 0;) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const auto n = static_cast<std::streamsize>(std::min<int64_t>(left, int64_t(block.size() * 8)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

// The folders under the work folder: the local sources, the host's shared root (with the files
// to download), and where the downloads go.
struct Layout {
  explicit Layout(std::string work) : root(std::move(work)) {}
  std::string root;
  std::string src() const { return root + "/src"; }
  std::string host() const { return root + "/host"; }
  std::string down() const { return root + "/down"; }
};

void prepare(const Layout& at, const Flags& flags) {
  for (const auto& dir : {at.src() + "/many", at.host() + "/many", at.host() + "/up", at.host() + "/many-up",
                          at.down() + "/many"})
    fs::create_directories(dir);
  const int64_t size = flags.sizeMiB << 20;
  const std::string big = at.src() + "/big.bin";
  if (!fs::exists(big) || int64_t(fs::file_size(big)) != size) writeNoise(big, size, 1);
  const std::string hostBig = at.host() + "/big.bin";
  if (!fs::exists(hostBig) || int64_t(fs::file_size(hostBig)) != size) fs::copy_file(big, hostBig, fs::copy_options::overwrite_existing);
  for (int i = 0; i < flags.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    const std::string local = at.src() + "/many/" + name;
    if (!fs::exists(local)) writeNoise(local, 4096, uint64_t(i) + 2);
    const std::string remote = at.host() + "/many/" + name;
    if (!fs::exists(remote)) fs::copy_file(local, remote);
  }
}

// A session connected to a fake host that shares `layout.host()`, with its own preferences.
class Session {
 public:
  explicit Session(const Layout& layout) {
    fakehost::Options options;
    options.files.root = layout.host();
    options.logTraffic = false;
    auto started = fakehost::FakeHost::start(std::move(options));
    if (!started) {
      std::fprintf(stderr, "files bench: the fake host did not start: %s\n", started.error().text().c_str());
      std::exit(1);
    }
    host_ = std::move(*started);

    viewerapp::PrefsStoreOptions prefsOptions;
    prefsOptions.path = scratch_.path() + "/prefs.json";
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs_ = std::make_unique<viewerapp::PrefsStore>(std::move(prefsOptions));
    keys_ = std::make_unique<viewerapp::KeyStore>(*prefs_);
    viewerapp::AppServices services;
    services.prefs = prefs_.get();
    services.keys = keys_.get();
    services.registry = &registry_;
    services.quiet = [this](std::string_view line) {
      {
        std::lock_guard lock(mu_);
        if (line.starts_with("xfer: done ")) {
          ++(line.ends_with("checked=true") ? tally_.verified : tally_.unverified);
        } else if (line.starts_with("xfer: failed at ")) {
          ++tally_.failed;
        }
        quiet_.emplace_back(line);
        if (quiet_.size() > 40) quiet_.pop_front();
      }
      changed_.notify_all();
    };
    services.selfMirror = [](std::string_view, int64_t) { return false; };
    // Transfers the bench leaves unfinished stay in its scratch folder, never in the person's own
    // transfers file, where the next session would offer to resume them.
    saver_ = std::make_unique<viewerapp::xferSaver>(viewerapp::xferSaverOptions{
        .where = [dir = scratch_.path()] { return viewerapp::xferStoreLocation{dir + "/transfers.json", false}; }});
    services.makeFiles = [saver = saver_.get()](viewerapp::App& a) {
      return std::make_unique<viewerapp::Files>(a, viewerapp::filesOptions{.saver = saver});
    };
    app_ = viewerapp::newApp("127.0.0.1", host_->port(), "viewer-bench", true, withSessionParts(services));
    if (!base::go("connect", [app = app_] { app->connect(); })) std::exit(1);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (app_->state() != viewerapp::kStateConnected) {
      if (std::chrono::steady_clock::now() > until) {
        std::fprintf(stderr, "files bench: the session did not connect\n");
        std::exit(1);
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Session() {
    app_->disconnect();
    (void)base::waitForBackgroundTasks(10s);
    host_->stop();
  }

  // Nothing moved for this long: the run is stuck, and says where.
  static constexpr auto kStall = std::chrono::seconds(90);
  void stalled(const char* why) {
    std::map<int, size_t> states;
    for (const auto& view : queue().views()) ++states[static_cast<int>(view.state)];
    std::fprintf(stderr, "files bench: %s; rows by state (0 queued, 1 active, 2 verifying, 3 done, 4 error):", why);
    for (const auto& [state, count] : states) std::fprintf(stderr, " %d:%zu", state, count);
    std::fprintf(stderr, "\nsession state %d; the session log ends:\n", static_cast<int>(app_->state()));
    const auto log = app_->logSnapshot();
    for (size_t i = log.size() > 20 ? log.size() - 20 : 0; i < log.size(); ++i) std::fprintf(stderr, "  %s\n", log[i].c_str());
    std::lock_guard lock(mu_);
    std::fprintf(stderr, "the diagnostic log ends:\n");
    for (const auto& line : quiet_) std::fprintf(stderr, "  %s\n", line.c_str());
  }

  viewerapp::transferQueue& queue() { return static_cast<viewerapp::Files&>(app_->files()).transfers(); }

  // Waits until every row of `rows` is done and verified; false (with a line) when one failed.
  // What the diagnostic log has said of finished rows so far. The list drops finished rows once
  // it holds more than 200, so a run of many files counts its rows by these lines.
  struct tally {
    uint64_t verified = 0;    // "xfer: done … checked=true"
    uint64_t unverified = 0;  // "xfer: done … checked=false"
    uint64_t failed = 0;      // "xfer: failed at …"
    bool operator==(const tally&) const = default;
  };
  tally counted() {
    std::lock_guard lock(mu_);
    return tally_;
  }

  // Waits until `count` rows more than at `from` ended verified; false (with why) when one ended
  // otherwise or nothing moved for kStall.
  bool awaitDone(const tally& from, size_t count) {
    tally last = from;
    auto lastChange = std::chrono::steady_clock::now();
    std::unique_lock lock(mu_);
    for (;;) {
      if (tally_.failed != from.failed || tally_.unverified != from.unverified) {
        lock.unlock();
        stalled("a row failed or ended unverified");
        return false;
      }
      if (tally_.verified - from.verified >= count) return true;
      const auto now = std::chrono::steady_clock::now();
      if (!(tally_ == last)) {
        last = tally_;
        lastChange = now;
      } else if (now - lastChange > kStall) {
        lock.unlock();
        stalled("nothing moved for 90 s");
        return false;
      }
      changed_.wait_for(lock, 100ms);
    }
  }

 private:
  benchsupport::ScratchDir scratch_;
  std::unique_ptr<fakehost::FakeHost> host_;
  std::unique_ptr<viewerapp::PrefsStore> prefs_;
  std::unique_ptr<viewerapp::KeyStore> keys_;
  viewerapp::LiveRegistry registry_;
  std::unique_ptr<viewerapp::xferSaver> saver_;  // the files object's; outlives the session
  std::shared_ptr<viewerapp::App> app_;
  std::mutex mu_;
  std::condition_variable changed_;
  tally tally_;                    // (mu_)
  std::deque<std::string> quiet_;  // (mu_) the last lines of the diagnostic log
};

std::vector<std::string> manyNames(int files) {
  std::vector<std::string> out;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    out.emplace_back(name);
  }
  return out;
}

// One run of `kind`: the seconds from queuing to the last row verified (the destination
// emptied before, outside the time).
std::optional<double> runOnce(Session& session, const Layout& at, const Flags& flags, const std::string& kind) {
  const auto names = manyNames(flags.files);
  if (kind == "up") {
    fs::remove(at.host() + "/up/big.bin");
  } else if (kind == "down") {
    fs::remove(at.down() + "/big.bin");
  } else if (kind == "many-up") {
    fs::remove_all(at.host() + "/many-up");
    fs::create_directories(at.host() + "/many-up");
  } else {
    fs::remove_all(at.down() + "/many");
    fs::create_directories(at.down() + "/many");
  }
  ::sync();

  auto& queue = session.queue();
  std::vector<xferRow> rows;
  const auto from = session.counted();
  const auto start = std::chrono::steady_clock::now();
  if (kind == "up") {
    auto row = queue.enqueueUpload(at.src() + "/big.bin", "/up", "big.bin", true, 0, "");
    if (!row) return std::nullopt;
    rows.push_back(*row);
  } else if (kind == "down") {
    rows.push_back(queue.enqueueDownload("/", "big.bin", at.down() + "/big.bin", flags.sizeMiB << 20, 0, ""));
  } else if (kind == "many-up") {
    for (const auto& name : names) {
      auto row = queue.enqueueUpload(at.src() + "/many/" + name, "/many-up", name, true, 0, "");
      if (!row) return std::nullopt;
      rows.push_back(*row);
    }
  } else {
    for (const auto& name : names) rows.push_back(queue.enqueueDownload("/many", name, at.down() + "/many/" + name, 4096, 0, ""));
  }
  if (!session.awaitDone(from, rows.size())) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string figure(const std::string& kind, double seconds, const Flags& flags) {
  char out[160];
  if (kind == "up" || kind == "down") {
    std::snprintf(out, sizeof out, "%.1f MiB/s (%.3f s for %lld MiB)", double(flags.sizeMiB) / seconds, seconds,
                  static_cast<long long>(flags.sizeMiB));
  } else {
    std::snprintf(out, sizeof out, "%.0f files/s (%.3f s for %d files of 4 KiB)", flags.files / seconds, seconds,
                  flags.files);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Flags flags = parse(argc, argv);
  std::optional<benchsupport::ScratchDir> scratch;
  if (flags.work.empty()) scratch.emplace();
  const Layout at(flags.work.empty() ? scratch->path() : flags.work);
  prepare(at, flags);
  if (flags.prepare) return 0;

  if (!flags.once.empty()) {
    Session session(at);
    const auto seconds = runOnce(session, at, flags, flags.once);
    if (!seconds) return 1;
    std::printf("%s %.6f\n", flags.once.c_str(), *seconds);
    return 0;
  }

  Session session(at);
  const size_t threadsBefore = threads();
  std::map<std::string, std::vector<double>> times;
  for (int round = 0; round < flags.rounds; ++round) {
    for (const auto& kind : kKinds) {
      if (!flags.only.empty() && kind != flags.only) continue;
      const auto seconds = runOnce(session, at, flags, kind);
      if (!seconds) {
        std::printf("files bench: %s failed in round %d\n", kind.c_str(), round + 1);
        return 1;
      }
      times[kind].push_back(*seconds);
    }
  }
  std::this_thread::sleep_for(1s);  // the last confirmation waits and tasks end
  const size_t threadsAfter = threads();
  for (const auto& kind : kKinds) {
    if (!times.count(kind)) continue;
    std::printf("%-10s %s, median of %d\n", kind.c_str(), figure(kind, median(times[kind]), flags).c_str(), flags.rounds);
  }
  std::printf("threads    %zu before the first transfer, %zu after the last (goal: flat)\n", threadsBefore, threadsAfter);
  return 0;
}
