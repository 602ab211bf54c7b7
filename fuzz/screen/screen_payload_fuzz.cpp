// Feeds the framebuffer a sequence of video payloads with the real JPEG and OpenH264 decoders
// behind it. Input: records of a 2-byte big-endian length and that many payload bytes (a last
// short record takes what is left). Whatever arrives, the framebuffer never grows past
// 16384 × 16384 and never crashes; imageOp is exercised while pictures are small.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_payload.h"

namespace {

constexpr int kMaxPayloads = 64;
constexpr int64_t kSnapshotPixels = 4 << 20;  // beyond this imageOp is skipped: it copies the picture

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
  return 0;
}
