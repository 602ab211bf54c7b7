// Feeds the framebuffer a sequence of video payloads with the real JPEG decoder behind it (the
// input format and the checks are in screen_checks.h). Whatever arrives, the framebuffer never
// grows past the build's cap (2048 × 2048 in the fuzz build) and never crashes; imageOp is
// exercised while pictures are small. After each input a good tile on the same framebuffer must
// decode to its colour: what came before never spoils the JPEG decoder.
//
// H.264 payloads still reach the framebuffer, so configurations resize it, but its decoder
// cannot be made: making an OpenH264 decoder costs ~28 ms under ASan, thirty inputs' worth. The
// h264_payload target decodes them with one decoder for every input.
#include <cstdint>
#include <span>

#include "screen_checks.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_payload.h"

namespace {

const base::Error kNoDecoderHere{"screen fuzz: H.264 is decoded by the h264_payload target"};

viewerapp::videoDecoderFactory noDecoder() {
  return []() -> base::Result<std::unique_ptr<viewerapp::videoDecoder>> { return base::fail(kNoDecoderHere); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  viewerapp::screen screen(noDecoder());
  screenfuzz::forEachPayload(std::span<const uint8_t>(data, size), [&](std::span<const uint8_t> payload) {
    (void)viewerapp::parseVideoPayload(payload);
    screen.onFrame(payload);
    screenfuzz::checkScreen(screen);
  });
  screenfuzz::checkResetForgetsAll(screen);
  screenfuzz::checkGoodTileDecodes(screen);
  return 0;
}
