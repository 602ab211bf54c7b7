// Speed of the remote picture and input path:
//   - JPEG tiles into the framebuffer, in Mpx/s (tiles of 64, 256 and one whole 1920 × 1080
//     picture), beside tjbench decompressing the same whole picture (reference.sh);
//   - H.264 decoding plus the I420 to RGBA conversion of a generated 1080p clip, in frames per
//     second, beside ffmpeg on the same clip when it is installed; the conversion alone, scalar
//     reference against the vectorised one;
//   - one input event to sealed bytes ready for the transport (event → control message → JSON →
//     AES-GCM with the channel byte in front), with its 99th percentile.
// `zvn_bench_screen --write-reference-inputs=<folder>` writes frame.jpg, clip.h264 and
// clip.frames (its frame count) for reference.sh and exits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "openh264/decoder.h"
#include "openh264/i420.h"
#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/screen_input.h"
#include "wire/codec.h"

namespace {

using videofeed::Bytes;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int kJpegQuality = 80;
constexpr int kClipFrames = 60;

void setMegapixelRate(benchmark::State& state, double pixelsPerIteration) {
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pixelsPerIteration / 1e6, benchmark::Counter::kIsRate);
}

// [SECTION] JPEG tiles.

void BM_JpegTilesToFramebuffer(benchmark::State& state) {
  const auto tile = static_cast<int32_t>(state.range(0));
  const auto picture = videofeed::desktopPattern(kWidth, kHeight, 0);
  const auto tiles = videofeed::jpegTilePayloads(picture, tile, kJpegQuality, videofeed::Sampling::half420);
  viewerapp::screen screen;
  screen.onFrame(videofeed::sizePayload(kWidth, kHeight));
  for (auto _ : state) {
    for (const Bytes& payload : tiles) screen.onFrame(payload);
  }
  if (screen.codecName() != "JPEG") state.SkipWithError("tiles did not decode");
  setMegapixelRate(state, double{kWidth} * kHeight);
}
BENCHMARK(BM_JpegTilesToFramebuffer)->Arg(64)->Arg(256)->Arg(kWidth)->Unit(benchmark::kMillisecond);

// [SECTION] H.264.

struct Clip {
  Bytes config;
  std::vector<std::pair<bool, Bytes>> frames;  // key flag, access unit
  Bytes annexB;                                // the whole stream, for ffmpeg
};

const Clip& clip() {
  static const Clip made = [] {
    Clip c;
    videofeed::H264Feed feed(kWidth, kHeight, 8'000'000, 30);
    for (int frame = 0; frame < kClipFrames; ++frame) {
      auto encoded = feed.encode(videofeed::desktopPattern(kWidth, kHeight, frame));
      if (!encoded) continue;
      if (encoded->keyFrame && c.config.empty()) c.config = encoded->parameterSets;
      c.frames.emplace_back(encoded->keyFrame, encoded->accessUnit);
      c.annexB.insert(c.annexB.end(), encoded->whole.begin(), encoded->whole.end());
    }
    return c;
  }();
  return made;
}

void BM_H264DecodeToRGBA(benchmark::State& state) {
  const Clip& c = clip();
  if (c.frames.empty() || c.config.empty()) {
    state.SkipWithError("the encoder made no clip");
    return;
  }
  int64_t pictures = 0;
  for (auto _ : state) {
    auto decoder = openh264::NewDecoder();
    if (!decoder) std::abort();
    for (const auto& [key, unit] : c.frames) {
      Bytes joined;
      std::span<const uint8_t> data = unit;
      if (key) {
        joined = c.config;
        joined.insert(joined.end(), unit.begin(), unit.end());
        data = joined;
      }
      auto picture = (*decoder)->Decode(data);
      if (picture && *picture != nullptr) ++pictures;
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_H264DecodeToRGBA)->Unit(benchmark::kMillisecond);

void BM_I420ToRGBA(benchmark::State& state) {
  const bool fast = state.range(0) == 1;
  const auto planes = videofeed::rgbaToI420(videofeed::desktopPattern(kWidth, kHeight, 0));
  const openh264::I420Planes view{planes.y.data(), planes.u.data(), planes.v.data(), planes.lumaStride(),
                                  planes.chromaStride(), kWidth, kHeight};
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * 4 * kHeight);
  for (auto _ : state) {
    if (fast) {
      openh264::i420ToRGBAFast(view, out.data(), static_cast<size_t>(kWidth) * 4);
    } else {
      openh264::i420ToRGBAReference(view, out.data(), static_cast<size_t>(kWidth) * 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(fast ? "vectorised" : "scalar reference");
  setMegapixelRate(state, double{kWidth} * kHeight);
}
BENCHMARK(BM_I420ToRGBA)->Arg(0)->Arg(1);

// [SECTION] Input.

// A session whose link seals each message the way the session link does: channel byte 2 in
// front of the sealed JSON, sealed with the channel byte as additional data.
class sealingApp final : public viewerapp::screenApp {
 public:
  sealingApp() {
    e2e::Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 11 + 3);
    auto made = e2e::NewSealer(key);
    if (!made) std::abort();
    sealer_.emplace(std::move(*made));
  }
  bool sendCtrlOK(const wire::Msg& message) override {
    static const uint8_t kControlChannel[] = {2};
    const std::string json = wire::encode(message);
    auto sealed = sealer_->Seal(e2e::ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                                kControlChannel, 1);
    if (!sealed) return false;
    (*sealed)[0] = kControlChannel[0];
    bytes += sealed->size();
    return true;
  }
  bool controlAllowed() override { return true; }
  bool hostIsMac() override { return false; }
  void setScreenVisible(bool) override {}
  viewerapp::pointerMoves& moves() override { return moves_; }
  size_t bytes = 0;

 private:
  std::optional<e2e::Sealer> sealer_;
  viewerapp::pointerMoves moves_;
};

void BM_InputEventToSealedBytes(benchmark::State& state) {
  sealingApp app;
  viewerapp::screenUI ui;
  const viewerapp::pictureSpot spot{0, 30, 960, 540, 0, 0};
  std::vector<viewerapp::screenEvent> press(1), release(1);
  viewerapp::pointerEvent event;
  event.kind = viewerapp::pointerKind::press;
  event.x = 480;
  event.y = 300;
  event.buttons = viewerapp::kButtonPrimary;
  press[0] = event;
  event.kind = viewerapp::pointerKind::release;
  event.buttons = 0;
  release[0] = event;

  std::vector<double> micros;
  micros.reserve(1 << 20);
  bool down = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    viewerapp::handleScreenEvents(ui, app, down ? release : press, spot);
    const auto end = std::chrono::steady_clock::now();
    down = !down;
    if (micros.size() < micros.capacity()) micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  benchmark::DoNotOptimize(app.bytes);
}
BENCHMARK(BM_InputEventToSealedBytes);

// [SECTION] Reference inputs.

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int writeReferenceInputs(const std::string& folder) {
  const auto picture = videofeed::desktopPattern(kWidth, kHeight, 0);
  const std::string frames = std::to_string(clip().frames.size()) + "\n";
  const bool ok =
      writeFile(folder + "/frame.jpg", videofeed::encodeJpeg(picture, kJpegQuality, videofeed::Sampling::half420)) &&
      writeFile(folder + "/clip.h264", clip().annexB) && writeFile(folder + "/clip.frames", Bytes(frames.begin(), frames.end()));
  if (!ok) std::fprintf(stderr, "could not write the reference inputs to %s\n", folder.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string flag = "--write-reference-inputs=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(flag, 0) == 0) return writeReferenceInputs(argument.substr(flag.size()));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
