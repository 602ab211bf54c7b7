// The network drive through the kernel, against the fake host on loopback (a real session link,
// the remote file calls, libfuse). Each callback makes its calls one after another and waits for
// them, as the drive does; the figures are the drive's speed, not goals. Beside them from the
// same run:
//   BM_CatThroughDrive (64 MiB read with dd bs=1M from the mount)
//     beside BM_CatInSandboxReference (the same file read with cat where the host keeps it);
//   BM_DdIntoDrive (64 MiB written with dd bs=1M, big_writes: 128 KiB per call)
//     beside BM_DdIntoDriveWithoutBigWrites (the same through a mount without it: 4 KiB calls);
//   BM_LsOf5000Entries (ls -l of a 5,000-entry remote folder; counter remote_calls).
// reference.sh then sets the drive beside sshfs on the same folder, the same commands taking
// turns on both (sshfs's side is left out, and says so, where sshfs cannot be had): for that this
// program serves a drive (--serve MOUNTPOINT --share FOLDER: mounts the fake host's FOLDER as the
// viewer does, prints "mounted", and unmounts when its standard input closes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "fakehost/fake_host.h"
#include "support/bench_scratch.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/fusefs_host.h"
#include "viewerapp/files/mount.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kBigFile = 64 << 20;
constexpr int kListedEntries = 5000;
constexpr auto kCommandLimit = 600s;

// One session link to the fake host with its remote file calls, and drives mounted over it.
class Rig {
 public:
  static Rig& get() {
    static Rig* rig = new Rig("");  // lives to the end of the program, its mounts undone at exit
    return *rig;
  }
  // Serves the host's `folder` instead of a scratch one.
  static Rig& serving(const std::string& folder) {
    static Rig* rig = new Rig(folder);
    return *rig;
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string share(const std::string& name) const { return share_ + name; }
  fakehost::FakeHost& host() { return *host_; }

  // A drive of the host's "/" at scratch/<name> (or at `name` when it is a path), with or
  // without big_writes; its calls and kernel options as the viewer's.
  std::string mount(const std::string& name, bool bigWrites) {
    const std::string folder = name.starts_with("/") ? name : scratch_.path() + "/" + name;
    base::makeDirs(folder);
    const viewerapp::fileTimings timings;
    auto fs = std::make_shared<viewerapp::driveFS>(fsx_, "/", base::systemClock(), timings);
    auto host = viewerapp::fuseHost::mount(fs, folder, {.bigWrites = bigWrites});
    if (!host) {
      error_ = host.error().text();
      return "";
    }
    loops_.emplace_back([host = std::shared_ptr<viewerapp::fuseHost>(std::move(*host))] { host->loop(); });
    mounts_.push_back(folder);
    return folder;
  }

  ~Rig() = delete;
  static void undo(Rig& rig = get()) {
    for (const auto& folder : rig.mounts_) (void)viewerapp::fuseUnmount(folder, {});
    for (auto& loop : rig.loops_) loop.join();
    if (rig.link_) rig.link_->close();
    if (rig.reader_.joinable()) rig.reader_.join();
    std::error_code ignored;
    std::filesystem::remove_all(rig.scratch_.path(), ignored);
  }

 private:
  explicit Rig(const std::string& share) : share_(share.empty() ? scratch_.path() + "/share" : share) {
    base::makeDirs(share_);
    fakehost::Options options;
    options.logTraffic = false;
    options.files.root = share_;
    auto host = fakehost::FakeHost::start(options);
    if (!host) {
      error_ = host.error().text();
      return;
    }
    host_ = std::move(*host);
    ws::Dialer dialer;
    dialer.HandshakeTimeout = 10s;
    auto conn = dialer.Dial(host_->url("/stream?device=bench&e2e=1&role=control"));
    if (!conn) {
      error_ = conn.error().text();
      return;
    }
    (*conn)->SetReadLimit(64 << 20);
    std::shared_ptr<ws::Conn> shared = std::move(*conn);
    link_ = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
    if (!link_->handshakeE2E(options.key)) {
      error_ = "handshake";
      return;
    }
    viewerapp::fsxHooks hooks;
    hooks.session = [this] { return viewerapp::fsxHooks::linkState{link_, true}; };
    hooks.isCurrent = [this](const std::shared_ptr<viewerapp::client>& link) { return link == link_; };
    hooks.quiet = [](std::string_view) {};
    fsx_ = std::make_shared<viewerapp::fsxClient>(hooks, base::systemClock(), viewerapp::fileTimings{});
    viewerapp::linkCallbacks callbacks;
    callbacks.onCtrl = [this](const wire::Msg& msg) {
      if (msg.Kind == "fsx-r") fsx_->answer(msg);
    };
    link_->setCallbacks(callbacks);
    reader_ = std::thread([l = link_] { l->run(); });
    wire::Msg info;
    info.Kind = "viewerinfo";
    (void)link_->sendCtrl(info);
    std::this_thread::sleep_for(300ms);  // the host's consent
  }

  benchsupport::ScratchDir scratch_;
  const std::string share_;
  std::unique_ptr<fakehost::FakeHost> host_;
  std::shared_ptr<viewerapp::client> link_;
  std::shared_ptr<viewerapp::fsxClient> fsx_;
  std::thread reader_;
  std::vector<std::thread> loops_;
  std::vector<std::string> mounts_;
  std::string error_;
};

bool run(benchmark::State& state, const std::vector<std::string>& argv) {
  auto done = base::runCapture(argv, kCommandLimit);
  if (done && done->status.success()) return true;
  state.SkipWithError((argv[0] + ": " + (done ? done->output : done.error().text())).c_str());
  return false;
}

void ensureBigFile(Rig& rig) {
  const std::string path = rig.share("/big.bin");
  if (base::exists(path)) return;
  (void)base::runCapture({"dd", "if=/dev/urandom", "of=" + path, "bs=1M", "count=64", "status=none"}, kCommandLimit);
}

void BM_CatThroughDrive(benchmark::State& state) {
  Rig& rig = Rig::get();
  const std::string at = rig.ok() ? rig.mount("cat-drive", true) : "";
  if (at.empty()) return state.SkipWithError(rig.error().c_str());
  ensureBigFile(rig);
  for (auto _ : state)
    if (!run(state, {"dd", "if=" + at + "/big.bin", "of=/dev/null", "bs=1M", "status=none"})) return;
  state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_CatThroughDrive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CatInSandboxReference(benchmark::State& state) {
  Rig& rig = Rig::get();
  if (!rig.ok()) return state.SkipWithError(rig.error().c_str());
  ensureBigFile(rig);
  for (auto _ : state)
    if (!run(state, {"cat", rig.share("/big.bin")})) return;
  state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_CatInSandboxReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void writeThrough(benchmark::State& state, bool bigWrites) {
  Rig& rig = Rig::get();
  const std::string at = rig.ok() ? rig.mount(bigWrites ? "dd-drive" : "dd-drive-4k", bigWrites) : "";
  if (at.empty()) return state.SkipWithError(rig.error().c_str());
  rig.host().files()->resetCalls();
  for (auto _ : state)
    if (!run(state, {"dd", "if=/dev/zero", "of=" + at + "/written.bin", "bs=1M", "count=64", "status=none"})) return;
  state.SetBytesProcessed(state.iterations() * kBigFile);
  state.counters["write_calls"] = static_cast<double>(rig.host().files()->calls("fsx-write")) /
                                  static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_DdIntoDrive(benchmark::State& state) { writeThrough(state, true); }
BENCHMARK(BM_DdIntoDrive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DdIntoDriveWithoutBigWrites(benchmark::State& state) { writeThrough(state, false); }
BENCHMARK(BM_DdIntoDriveWithoutBigWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LsOf5000Entries(benchmark::State& state) {
  Rig& rig = Rig::get();
  const std::string at = rig.ok() ? rig.mount("ls-drive", true) : "";
  if (at.empty()) return state.SkipWithError(rig.error().c_str());
  const std::string folder = rig.share("/many");
  if (!base::exists(folder)) {
    base::makeDirs(folder);
    for (int i = 0; i < kListedEntries; ++i) (void)base::writeFile(base::format("%s/f%05d.txt", folder, i), "x");
  }
  double calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(1100ms);  // past the attribute cache: every run starts cold
    rig.host().files()->resetCalls();
    state.ResumeTiming();
    if (!run(state, {"ls", "-l", at + "/many"})) return;
    calls = static_cast<double>(rig.host().files()->callsStartingWith("fsx-"));
  }
  state.counters["remote_calls"] = calls;
}
BENCHMARK(BM_LsOf5000Entries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// --serve MOUNTPOINT --share FOLDER: the drive for reference.sh, until standard input closes.
int serve(const std::string& mountpoint, const std::string& share) {
  Rig& rig = Rig::serving(share);
  if (!rig.ok() || rig.mount(mountpoint, true).empty()) {
    std::fprintf(stderr, "drive bench: %s\n", rig.error().c_str());
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  Rig::undo(rig);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--serve" && std::string(argv[3]) == "--share") return serve(argv[2], argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Rig::undo();
  return 0;
}
