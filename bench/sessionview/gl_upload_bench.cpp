// The picture's way into its texture on a real OpenGL driver (Mesa's llvmpipe under an Xvfb of its
// own when no display is set): the CPU time of sending a 3840 × 2160 picture whose whole picture
// changed (goal: at most 2 ms) and one whose single 64 × 64 tile changed (goal: at most 0.1 ms),
// through each path PixelUpload has (a persistently mapped ring, streamed buffers, straight from
// the image), each pass ended by glFinish so that the driver's deferred copying counts. CPU time
// of the whole process, the driver's threads included. Beside it, the floor: one plain copy of
// the picture's bytes. The runs interleave, five each; the goals are printed beside the floor with
// the machine's load at the end.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gx/pixel_upload.h"

namespace {

constexpr int kW = 3840, kH = 2160, kTile = 64;
constexpr int kRepetitions = 5;

enum class Change : int64_t { Tile, Whole };

GLFWwindow* context() {
  static GLFWwindow* window = [] {
    if (glfwInit() != GLFW_TRUE) return static_cast<GLFWwindow*>(nullptr);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* made = glfwCreateWindow(64, 64, "upload", nullptr, nullptr);
    if (made != nullptr) glfwMakeContextCurrent(made);
    return made;
  }();
  return window;
}

void* load(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

// Arguments: the path asked for, and what changes before each upload.
void BM_PictureUpload(benchmark::State& state) {
  if (context() == nullptr) return state.SkipWithError("no OpenGL 3.3 context");
  const auto path = static_cast<gx::UploadPath>(state.range(0));
  const auto change = static_cast<Change>(state.range(1));
  gx::PixelUpload upload(load, path);
  if (upload.path() != path) return state.SkipWithError("the driver offers no such path");
  std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(size_t(kW) * kH * 4, 40),
                                      std::vector<uint8_t>(size_t(kW) * kH * 4, 200)};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pictures[0].data());
  glFinish();
  const gx::PixelRect rect = change == Change::Whole ? gx::PixelRect{0, 0, kW, kH} : gx::PixelRect{1024, 512, kTile, kTile};
  int turn = 0;
  for (auto _ : state) {
    upload.send(pictures[++turn % 2].data(), kW, std::span(&rect, 1));
    glFinish();
  }
  glDeleteTextures(1, &texture);
  state.SetLabel(std::string(gx::uploadPathName(path)) + ", " +
                 (change == Change::Whole ? "the whole picture" : "one 64x64 tile") + " changed");
}
BENCHMARK(BM_PictureUpload)
    ->ArgsProduct({{int64_t(gx::UploadPath::persistent), int64_t(gx::UploadPath::streamed), int64_t(gx::UploadPath::direct)},
                   {int64_t(Change::Tile), int64_t(Change::Whole)}})
    ->MinTime(0.2)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The floor: one copy of the picture's bytes.
void BM_PictureCopy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kW) * kH * 4, 1), to(size_t(kW) * kH * 4, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel("3840x2160 picture, one copy");
}
BENCHMARK(BM_PictureCopy)->MinTime(0.2)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMicrosecond);

// Keeps the medians' CPU times while the console shows every run.
class MedianReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median" && !run.error_occurred) {
        micros_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();  // in µs: the unit
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> micros(const std::string& name) const {
    const auto found = micros_.find(name);
    return found == micros_.end() ? std::nullopt : std::optional<double>(found->second);
  }

 private:
  std::map<std::string, double> micros_;
};

void printGoals(const MedianReporter& reporter) {
  const auto copy = reporter.micros("BM_PictureCopy");
  for (auto path : {gx::UploadPath::persistent, gx::UploadPath::streamed, gx::UploadPath::direct}) {
    for (auto [change, what, goal] : {std::tuple{Change::Whole, "the whole picture changed", 2000.0},
                                      std::tuple{Change::Tile, "one 64x64 tile changed", 100.0}}) {
      const auto ours =
          reporter.micros("BM_PictureUpload/" + std::to_string(int64_t(path)) + "/" + std::to_string(int64_t(change)));
      if (!ours) {
        std::printf("goal: 3840x2160, %s, %s: no figure\n", what, gx::uploadPathName(path));
        continue;
      }
      std::printf("goal: 3840x2160, %s, %s: %.1f µs CPU (goal ≤ %.0f µs) %s", what, gx::uploadPathName(path), *ours,
                  goal, *ours <= goal ? "met" : "NOT met");
      if (copy) std::printf("; one plain copy of the picture %.1f µs, ratio %.2f", *copy, *ours / *copy);
      std::printf("\n");
    }
  }
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  std::printf("goal: load while measured: %s, %s, %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display, the same command again on an Xvfb of its own.
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::vector<char*> args{const_cast<char*>(ZVN_XVFB_TEST), const_cast<char*>("-screen"), const_cast<char*>("0"),
                            const_cast<char*>("640x480x24"), const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execv(ZVN_XVFB_TEST, args.data());
    std::perror("gl upload bench: cannot start Xvfb");
    return 1;
  }
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc + 1);
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printGoals(reporter);
  if (context() != nullptr) {
    std::printf("goal: driver: %s, OpenGL %s; the viewer takes the %s path here\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)), gx::uploadPathName(gx::PixelUpload(load).path()));
  }
  benchmark::Shutdown();
  return 0;
}
