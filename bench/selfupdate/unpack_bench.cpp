// Unpack speed of an update bundle: a 100 MiB bundle (a few large compressible files, many
// small ones, folders and links, as a real application bundle) unpacked by our in-process
// unpacker, in MB/s of unpacked bytes, beside BM_UnzipReference: the same archive unpacked by
// `unzip -q` in the same run. Both write to a fresh folder each iteration on the same disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/files.h"
#include "base/process.h"
#include "selfupdate/unpack.h"
#include "updatefeed/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBundleBytes = size_t{100} << 20;
constexpr auto kCommandLimit = std::chrono::minutes(5);

// A private folder for a run's files, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = fs::temp_directory_path().string() + "/zvn-bench-unpack-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Fixture {
  Scratch scratch;
  std::string zip;
  uint64_t unpackedBytes = 0;
};

// Half the bytes in four large files of mixed content (compresses about 2:1), the rest in
// 2,000 small files over 50 folders, and a few links.
Fixture& fixture() {
  static std::unique_ptr<Fixture> made = [] {
    auto f = std::make_unique<Fixture>();
    std::mt19937 random(7);
    std::vector<updatefeed::ZipEntry> entries{updatefeed::folder("Bench.app/"),
                                              updatefeed::file("Bench.app/Contents/Info.plist", updatefeed::infoPlist("org.zvn.viewer"))};
    auto content = [&](size_t size) {
      std::string bytes(size, '\0');
      for (size_t i = 0; i < size; ++i) bytes[i] = (i / 64) % 2 == 0 ? static_cast<char>(random()) : static_cast<char>('a' + i % 7);
      return bytes;
    };
    const size_t large = kBundleBytes / 8;
    for (int i = 0; i < 4; ++i) {
      entries.push_back(updatefeed::file("Bench.app/Contents/MacOS/part" + std::to_string(i), content(large), 0755));
      f->unpackedBytes += large;
    }
    const size_t small = (kBundleBytes / 2) / 2000;
    for (int i = 0; i < 2000; ++i) {
      entries.push_back(updatefeed::file("Bench.app/Contents/Resources/r" + std::to_string(i % 50) + "/f" + std::to_string(i),
                                         content(small)));
      f->unpackedBytes += small;
    }
    for (int i = 0; i < 20; ++i)
      entries.push_back(updatefeed::link("Bench.app/Contents/Frameworks/L" + std::to_string(i), "../MacOS/part0"));
    f->zip = updatefeed::makeZip(entries);
    if (!base::writeFile(f->scratch.path() + "/bundle.zip", f->zip)) std::abort();
    return f;
  }();
  return *made;
}

std::string freshFolder(const std::string& name) {
  const std::string path = fixture().scratch.path() + "/" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

void setRate(benchmark::State& state) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                  static_cast<double>(fixture().unpackedBytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_UnpackBundle(benchmark::State& state) {
  const std::string zip = fixture().scratch.path() + "/bundle.zip";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = freshFolder("ours");
    state.ResumeTiming();
    if (!selfupdate::unpackZip(zip, out)) std::abort();
  }
  setRate(state);
}
BENCHMARK(BM_UnpackBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnzipReference(benchmark::State& state) {
  const std::string zip = fixture().scratch.path() + "/bundle.zip";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string out = freshFolder("unzip");
    state.ResumeTiming();
    auto run = base::runCapture({"unzip", "-q", zip, "-d", out}, kCommandLimit);
    if (!run || !run->status.success()) {
      state.SkipWithError("unzip not available or failed");
      return;
    }
  }
  setRate(state);
}
BENCHMARK(BM_UnzipReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
