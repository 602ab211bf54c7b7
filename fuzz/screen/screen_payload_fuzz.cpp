// Feeds the framebuffer a sequence of video payloads with the real JPEG and OpenH264 decoders
// behind it. Input: records of a 2-byte big-endian length and that many payload bytes (a last
// short record takes what is left). Whatever arrives, the framebuffer never grows past
// 16384 × 16384 (the build's cap) and never crashes; imageOp is exercised while pictures are
// small. After each input, a good tile on the same framebuffer must decode to its colour: what
// came before never spoils the JPEG decoder.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_payload.h"

namespace {

constexpr int kMaxPayloads = 64;
constexpr int64_t kSnapshotPixels = 4 << 20;  // beyond this imageOp is skipped: it copies the picture

constexpr int kGoodSide = 16;
constexpr uint8_t kGoodGrey = 173;

// A tile payload at (0, 0): one 16 × 16 JPEG of kGoodGrey, full chroma at quality 100, so it
// decodes to exactly that grey.
std::vector<uint8_t> makeGoodTile() {
  std::vector<uint8_t> pixels(kGoodSide * kGoodSide * 4, kGoodGrey);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (encoder == nullptr || tjCompress2(encoder, pixels.data(), kGoodSide, kGoodSide * 4, kGoodSide, TJPF_RGBA, &jpeg,
                                        &size, TJSAMP_444, 100, 0) != 0) {
    std::abort();
  }
  std::vector<uint8_t> payload(viewerapp::kTileHeaderBytes, 0);
  payload.insert(payload.end(), jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return payload;
}

void checkGoodTileDecodes(viewerapp::screen& screen) {
  static const std::vector<uint8_t> tile = makeGoodTile();
  screen.onFrame(tile);
  const auto op = screen.imageOp();
  if (!op.ok || op.w != kGoodSide || op.h != kGoodSide || screen.codecName() != "JPEG") std::abort();
  const openh264::RgbaImage& image = *op.op.image;
  for (int32_t y = 0; y < kGoodSide; ++y) {
    const uint8_t* row = image.row(y);
    for (int32_t x = 0; x < kGoodSide; ++x) {
      if (row[4 * x] != kGoodGrey || row[4 * x + 1] != kGoodGrey || row[4 * x + 2] != kGoodGrey || row[4 * x + 3] != 255) {
        std::abort();
      }
    }
  }
}

void check(viewerapp::screen& screen) {
  const auto size = screen.size();
  if (!size.ok) {
    if (size.w != 0 || size.h != 0 || screen.imageOp().ok) std::abort();
    return;
  }
  if (size.w < 1 || size.h < 1 || size.w > viewerapp::kMaxScreenSide || size.h > viewerapp::kMaxScreenSide) std::abort();
  if (size.w * size.h > kSnapshotPixels) return;
  const auto op = screen.imageOp();
  if (!op.ok || op.op.image == nullptr || op.w != size.w || op.h != size.h) std::abort();
  if (op.op.image->width() != size.w || op.op.image->height() != size.h) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  viewerapp::screen screen;
  std::span<const uint8_t> input(data, size);
  for (int count = 0; count < kMaxPayloads && input.size() >= 2; ++count) {
    const size_t length = std::min<size_t>((size_t{input[0]} << 8) | input[1], input.size() - 2);
    const auto payload = input.subspan(2, length);
    input = input.subspan(2 + length);
    (void)viewerapp::parseVideoPayload(payload);
    screen.onFrame(payload);
    check(screen);
  }
  if (screen.codecName() != "" && screen.codecName() != "JPEG" && screen.codecName() != "H.264") std::abort();
  screen.reset();
  if (screen.size().ok || screen.codecName() != "") std::abort();
  checkGoodTileDecodes(screen);
  return 0;
}
