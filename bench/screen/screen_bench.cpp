// Speed of the remote picture and input path:
//   - JPEG tiles into the framebuffer, in Mpx/s (tiles of 64, 256 and one whole 1920 × 1080
//     picture), beside tjbench on the same picture in the same tiles (reference.sh). Between two
//     passes over the picture the window takes its hand-over (not timed: the window task pays
//     for it, see the sessionview benchmark), so every tile goes straight into the framebuffer as
//     in the viewer, where the window hands over between the host's bursts. Beside it, per tile
//     size, the parts of that time: libjpeg-turbo's decoding of every tile into a plain picture
//     (with its header read, as tjbench decodes), and our own read of the headers alone; the rest
//     is ours (payload parsing, the framebuffer's lock and bookkeeping);
//   - H.264 through the framebuffer (decoding plus the I420 to RGBA conversion straight into it)
//     at 1920 × 1080 and 3840 × 2160, and through the decoder alone (converted into its own
//     picture), with one decoder kept for every pass over a generated clip, in frames per second,
//     beside ffmpeg -threads 1 on the same clip (reference.sh); the conversion alone at both
//     sizes as the decoder runs it (the quickest kernel here), whose share of a frame reference.sh
//     prints, and each kernel at 1920 × 1080;
//   - one input event to sealed bytes written (event → control message → JSON → AES-GCM with the
//     channel byte in front → the transport), with its 99th percentile: into a transport that
//     only counts, and to the fake host over a loopback WebSocket.
// The JPEG and H.264 figures are wall-clock time on one thread, as tjbench's and ffmpeg's are.
// `zvn_bench_screen --write-reference-inputs=<folder>` writes frame.jpg, frame.ppm (the same
// picture uncompressed), clip-<width>x<height>.h264 and .frames (its frame count) for both clip
// sizes for reference.sh and exits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "fakehost/fake_host.h"
#include "openh264/decoder.h"
#include "openh264/i420.h"
#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/jpeg_tile.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/screen_input.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/ws_transport.h"
#include "wire/codec.h"
#include "ws/dialer.h"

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
  // Warm-up, as tjbench's: two passes with a hand-over between them, so that both of the
  // framebuffer's stores have been written once and no first touch of their pages is timed.
  for (int pass = 0; pass < 2; ++pass) {
    (void)screen.imageOp();
    for (const Bytes& payload : tiles) screen.onFrame(payload);
  }
  for (auto _ : state) {
    state.PauseTiming();
    (void)screen.imageOp();
    state.ResumeTiming();
    for (const Bytes& payload : tiles) screen.onFrame(payload);
  }
  if (screen.codecName() != "JPEG") state.SkipWithError("tiles did not decode");
  const auto counters = screen.counters();
  const double decoded = double(counters.tilesInPlace + counters.tilesAside);
  state.counters["in_place"] = decoded > 0 ? double(counters.tilesInPlace) / decoded : 0;
  state.SetLabel("wall-clock, one thread");
  setMegapixelRate(state, double{kWidth} * kHeight);
}
BENCHMARK(BM_JpegTilesToFramebuffer)->Arg(64)->Arg(256)->Arg(kWidth)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of BM_JpegTilesToFramebuffer's time, on the same tiles: 0, libjpeg-turbo decoding each
// tile (its header read included) into a plain picture at the tile's place, through the
// framebuffer's own decoder object; 1, our read of each tile's header before it (the size check).
enum class JpegPart : int64_t { Decode, Header };

void BM_JpegTileParts(benchmark::State& state) {
  const auto tile = static_cast<int32_t>(state.range(0));
  const auto part = static_cast<JpegPart>(state.range(1));
  const auto picture = videofeed::desktopPattern(kWidth, kHeight, 0);
  struct Placed {
    int64_t x, y;
    Bytes jpeg;
  };
  // The very tiles of BM_JpegTilesToFramebuffer, from their payloads: type, x and y (16 bits,
  // big-endian), four reserved bytes, the JPEG image.
  std::vector<Placed> tiles;
  for (const Bytes& payload : videofeed::jpegTilePayloads(picture, tile, kJpegQuality, videofeed::Sampling::half420)) {
    tiles.push_back({int64_t(payload[1]) << 8 | payload[2], int64_t(payload[3]) << 8 | payload[4],
                     Bytes(payload.begin() + 9, payload.end())});
  }
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * 4 * kHeight, 0);
  const size_t stride = static_cast<size_t>(kWidth) * 4;
  viewerapp::jpegTileDecoder decoder;
  std::vector<viewerapp::tileSize> sizes;
  for (const Placed& t : tiles) sizes.push_back(decoder.readHeader(t.jpeg, t.x, t.y, viewerapp::kMaxScreenSide).value());
  int64_t failed = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < tiles.size(); ++i) {
      const Placed& t = tiles[i];
      if (part == JpegPart::Header) {
        failed += !decoder.readHeader(t.jpeg, t.x, t.y, viewerapp::kMaxScreenSide).has_value();
      } else {
        failed += !decoder.decodeInto(t.jpeg, sizes[i], frame.data() + static_cast<size_t>(t.y) * stride + 4 * t.x, stride);
      }
    }
    benchmark::DoNotOptimize(frame.data());
  }
  if (failed > 0) state.SkipWithError("a tile did not decode");
  state.SetLabel(part == JpegPart::Header ? "our header reads alone" : "libjpeg-turbo decoding alone");
  setMegapixelRate(state, double{kWidth} * kHeight);
}
BENCHMARK(BM_JpegTileParts)
    ->ArgsProduct({{64, 256, kWidth}, {int64_t(JpegPart::Decode), int64_t(JpegPart::Header)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// [SECTION] H.264.

struct Clip {
  Bytes config;
  std::vector<std::pair<bool, Bytes>> frames;  // key flag, access unit
  Bytes annexB;                                // the whole stream, for ffmpeg
};

const Clip& clip(int32_t width = kWidth, int32_t height = kHeight) {
  static std::map<std::pair<int32_t, int32_t>, Clip> made;
  Clip& c = made[{width, height}];
  if (!c.frames.empty()) return c;
  videofeed::H264Feed feed(width, height, width >= 3840 ? 20'000'000 : 8'000'000, 30);
  for (int frame = 0; frame < kClipFrames; ++frame) {
    auto encoded = feed.encode(videofeed::desktopPattern(width, height, frame));
    if (!encoded) continue;
    if (encoded->keyFrame && c.config.empty()) c.config = encoded->parameterSets;
    c.frames.emplace_back(encoded->keyFrame, encoded->accessUnit);
    c.annexB.insert(c.annexB.end(), encoded->whole.begin(), encoded->whole.end());
  }
  return c;
}

// One pass plays the clip once: its key frame (with the parameter sets in front) starts it again
// on the same decoder, as a stream's next key frame would.
// Arguments: the clip's width and height.
void BM_H264ToFramebuffer(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const Clip& c = clip(width, height);
  if (c.frames.empty() || c.config.empty()) {
    state.SkipWithError("the encoder made no clip");
    return;
  }
  std::vector<Bytes> payloads;
  for (const auto& [key, unit] : c.frames) payloads.push_back(videofeed::framePayload(key, unit));
  viewerapp::screen screen;
  screen.onFrame(videofeed::configPayload(uint16_t(width), uint16_t(height), c.config));
  // Warm-up: one pass opens the decoder and touches the framebuffer's pages.
  for (const Bytes& payload : payloads) screen.onFrame(payload);
  const uint64_t warmUp = screen.counters().picturesInPlace;
  for (auto _ : state) {
    for (const Bytes& payload : payloads) screen.onFrame(payload);
  }
  const auto pictures = static_cast<double>(screen.counters().picturesInPlace - warmUp);
  if (pictures == 0) state.SkipWithError("no picture reached the framebuffer");
  state.counters["fps"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + ", wall-clock, one thread, one decoder");
}
BENCHMARK(BM_H264ToFramebuffer)->Args({kWidth, kHeight})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_H264DecodeToRGBA(benchmark::State& state) {
  const Clip& c = clip();
  if (c.frames.empty() || c.config.empty()) {
    state.SkipWithError("the encoder made no clip");
    return;
  }
  auto decoder = openh264::NewDecoder();
  if (!decoder) return state.SkipWithError("no decoder");
  int64_t pictures = 0;
  for (auto _ : state) {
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
  state.SetLabel("wall-clock, one thread, one decoder");
}
BENCHMARK(BM_H264DecodeToRGBA)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion of one desktop-like picture: the quickest kernel (what the decoder runs), and
// each kernel this processor has. Arguments: the picture's width and height.
void convertPicture(benchmark::State& state, std::optional<openh264::I420Kernel> kernel) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto planes = videofeed::rgbaToI420(videofeed::desktopPattern(width, height, 0));
  const openh264::I420Planes view{planes.y.data(), planes.u.data(), planes.v.data(), planes.lumaStride(),
                                  planes.chromaStride(), width, height};
  std::vector<uint8_t> out(static_cast<size_t>(width) * 4 * height);
  for (auto _ : state) {
    if (kernel) {
      openh264::i420ToRGBAWith(*kernel, view, out.data(), static_cast<size_t>(width) * 4);
    } else {
      openh264::i420ToRGBAFast(view, out.data(), static_cast<size_t>(width) * 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  const auto here = openh264::i420KernelsHere();
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + ", " +
                 openh264::i420KernelName(kernel.value_or(here.back())));
  setMegapixelRate(state, double(width) * height);
}

void BM_I420ToRGBAFast(benchmark::State& state) { convertPicture(state, std::nullopt); }
BENCHMARK(BM_I420ToRGBAFast)->Args({kWidth, kHeight})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_I420ToRGBAKernels(benchmark::State& state) {
  const auto here = openh264::i420KernelsHere();
  if (static_cast<size_t>(state.range(2)) >= here.size()) return state.SkipWithError("the processor has no such kernel");
  convertPicture(state, here[static_cast<size_t>(state.range(2))]);
}
// The third argument: the kernel's place in i420KernelsHere (the formula, SSE2, AVX2 on x86).
BENCHMARK(BM_I420ToRGBAKernels)->ArgsProduct({{kWidth}, {kHeight}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// [SECTION] Input.

// The session's input seam over one real session link, as App::sendCtrlOK uses it: the event
// becomes a control message, JSON, sealed with the channel byte in front and written.
class linkApp final : public viewerapp::screenApp {
 public:
  explicit linkApp(std::shared_ptr<viewerapp::client> link) : link_(std::move(link)) {}
  bool sendCtrlOK(const wire::Msg& message) override { return link_->sendCtrl(message).has_value(); }
  bool controlAllowed() override { return true; }
  bool hostIsMac() override { return false; }
  void setScreenVisible(bool) override {}
  viewerapp::pointerMoves& moves() override { return moves_; }

 private:
  std::shared_ptr<viewerapp::client> link_;
  viewerapp::pointerMoves moves_;
};

// Keeps only the count of the bytes written: the link's own work without any I/O.
class CountingTransport final : public vtransport::Transport {
 public:
  base::Status Close() override { return base::ok(); }
  base::Result<vtransport::Bytes> ReadMsg() override { return base::fail(base::kEOF); }
  base::Status SetReadDeadline(base::net::Deadline) override { return base::ok(); }
  base::Status WriteMsg(std::span<const uint8_t> message) override {
    written += message.size();
    return base::ok();
  }
  size_t written = 0;
};

// Alternating presses and releases at the picture's centre, each timed alone; p50 and p99 in µs.
void timeInputEvents(benchmark::State& state, viewerapp::screenApp& app) {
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
    if (micros.size() < micros.capacity()) {
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}

void BM_InputEventToSealedBytes(benchmark::State& state) {
  auto transport = std::make_shared<CountingTransport>();
  auto link = viewerapp::client::make(transport);
  e2e::DirectionKeys keys;
  keys.send.fill(0x11);
  keys.receive.fill(0x22);
  if (!link->installKeys(keys, "0000-0000", e2e::Key{})) return state.SkipWithError("keys");
  linkApp app(link);
  timeInputEvents(state, app);
  if (transport->written == 0) state.SkipWithError("nothing was written");
}
BENCHMARK(BM_InputEventToSealedBytes);

// The same, written to the fake host over a loopback WebSocket (the host opens every message).
void BM_InputEventToSocket(benchmark::State& state) {
  fakehost::Options options;
  options.logTraffic = false;
  auto host = fakehost::FakeHost::start(options);
  if (!host) return state.SkipWithError("fake host");
  ws::Dialer dialer;
  dialer.HandshakeTimeout = std::chrono::seconds(10);
  auto conn = dialer.Dial((*host)->url("/stream?device=bench&e2e=1&role=control"));
  if (!conn) return state.SkipWithError("dial");
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  auto link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared));
  if (!link->handshakeE2E(options.key)) return state.SkipWithError("handshake");
  linkApp app(link);
  const uint64_t before = (*host)->inbound();
  timeInputEvents(state, app);
  // Every message must have arrived and opened at the host.
  const uint64_t want = before + static_cast<uint64_t>(state.iterations());
  for (int spins = 0; (*host)->inbound() < want && spins < 100000; ++spins) {
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  if ((*host)->inbound() < want) state.SkipWithError("the host did not open every message");
  link->close();
}
BENCHMARK(BM_InputEventToSocket)->UseRealTime();

// [SECTION] Reference inputs.

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The picture as a binary PPM (RGB), the input tjbench cuts into tiles itself.
Bytes ppmOf(const openh264::RgbaImage& picture) {
  const std::string header =
      "P6\n" + std::to_string(picture.width()) + " " + std::to_string(picture.height()) + "\n255\n";
  Bytes out(header.begin(), header.end());
  out.reserve(out.size() + static_cast<size_t>(picture.width()) * 3 * static_cast<size_t>(picture.height()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* row = picture.row(y);
    for (int32_t x = 0; x < picture.width(); ++x) out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
  }
  return out;
}

int writeReferenceInputs(const std::string& folder) {
  const auto picture = videofeed::desktopPattern(kWidth, kHeight, 0);
  bool ok =
      writeFile(folder + "/frame.jpg", videofeed::encodeJpeg(picture, kJpegQuality, videofeed::Sampling::half420)) &&
      writeFile(folder + "/frame.ppm", ppmOf(picture));
  for (const auto& [width, height] : {std::pair{kWidth, kHeight}, std::pair{3840, 2160}}) {
    const std::string name = folder + "/clip-" + std::to_string(width) + "x" + std::to_string(height);
    const std::string frames = std::to_string(clip(width, height).frames.size()) + "\n";
    ok = ok && writeFile(name + ".h264", clip(width, height).annexB) &&
         writeFile(name + ".frames", Bytes(frames.begin(), frames.end()));
  }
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
