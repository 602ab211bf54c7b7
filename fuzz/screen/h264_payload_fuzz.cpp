// Feeds the framebuffer sequences of video payloads — H.264 configurations and frames, and the
// JPEG tiles and sizes between them — with the real OpenH264 decoder behind it (the input
// format and the framebuffer checks are in screen_checks.h).
//
// One decoder serves every input. Making an OpenH264 decoder costs ~28 ms under ASan (its
// initialisation zero-fills megabytes of fresh pages), dozens of times the rest of an input, and
// OpenH264 has no cheaper call that clears its state (Uninitialize and Initialize cost the
// same). So between inputs the decoder is rewound by a stream instead: a configuration that
// redefines every SPS (ids 0–31) and PPS (0–255), then a key frame and two more frames of the
// test pattern. That replaces what an input can leave behind — parameter sets under any id,
// references, the picture error concealment copies from — so each input finds the decoder in
// the same state, the one the first input found. Two checks hold the rewind to that:
//   - after every input the rewind stream must decode bit for bit as on a new decoder: no
//     input spoils the decoder (the viewer keeps one decoder for a whole stream, so a spoilt
//     one would leave the picture wrong until the next session);
//   - the first kComparedFirst inputs (all of the seed corpus when it is replayed) and one in
//     kCompareEvery after are decoded again on a new, rewound decoder, and every result must
//     be the same: nothing an earlier input did changes what a later one decodes, so a crash
//     found here reproduces from its input alone.
// The decoder is never renewed: a failure of either check is a finding, and aborts.
// After each input a good JPEG tile must still decode too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "screen_checks.h"
#include "videofeed/h264_feed.h"
#include "videofeed/renumber.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_decoder.h"
#include "viewerapp/screen/video_payload.h"

namespace {

using Bytes = std::vector<uint8_t>;
using screenfuzz::fail;

constexpr int32_t kRewindWidth = 64;
constexpr int32_t kRewindHeight = 48;
constexpr int kRewindFrames = 3;
constexpr uint64_t kComparedFirst = 64;
constexpr uint64_t kCompareEvery = 1024;  // ~28 ms each: a few percent of the time

// [SECTION] Traces: what a decoder gave for each access unit, one number each.

// Hashing and comparing traces is not reading the input: it stays out of the coverage and the
// comparisons the fuzzer steers by (instrumented, it would also cost more than the decoding).
#if defined(__clang__)
#define SCREENFUZZ_UNSTEERED __attribute__((no_sanitize("coverage")))
#else
#define SCREENFUZZ_UNSTEERED
#endif

using decodeTrace = std::vector<uint64_t>;

constexpr uint64_t kNoPicture = 0;

// FNV-1a over 8-byte words (the tail zero-padded), each step folding the high half down.
SCREENFUZZ_UNSTEERED uint64_t hashBytes(uint64_t hash, const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p + i, std::min<size_t>(8, size - i));
    hash = (hash ^ word) * 0x100000001B3ull;
    hash ^= hash >> 32;
  }
  return hash;
}

// A loop, not operator== (whose memcmp libFuzzer would mine for its dictionary).
SCREENFUZZ_UNSTEERED bool sameTrace(const decodeTrace& a, const decodeTrace& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The picture's size and samples (its planes' rows, or its RGBA rows), the error's text, or
// kNoPicture.
uint64_t digest(const base::Result<std::optional<viewerapp::videoPicture>>& result) {
  uint64_t hash = 0xCBF29CE484222325ull;
  if (!result) {
    const std::string& text = result.error().text();
    return hashBytes(hashBytes(hash, "error", 5), text.data(), text.size());
  }
  if (!*result) return kNoPicture;
  const viewerapp::videoPicture& picture = **result;
  const int32_t size[2] = {picture.width, picture.height};
  hash = hashBytes(hash, size, sizeof size);
  if (picture.rgba != nullptr) return hashBytes(hash, picture.rgba->data(), picture.rgba->byteSize());
  const openh264::I420Planes& planes = picture.planes;
  for (int32_t y = 0; y < planes.height; ++y) {
    hash = hashBytes(hash, planes.y + static_cast<size_t>(y) * static_cast<size_t>(planes.lumaStride),
                     static_cast<size_t>(planes.width));
  }
  const auto chromaWidth = static_cast<size_t>((planes.width + 1) / 2);
  for (int32_t y = 0; y < (planes.height + 1) / 2; ++y) {
    const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(planes.chromaStride);
    hash = hashBytes(hash, planes.u + offset, chromaWidth);
    hash = hashBytes(hash, planes.v + offset, chromaWidth);
  }
  return hash;
}

// [SECTION] The decoder every input shares

struct keptDecoder {
  std::unique_ptr<viewerapp::videoDecoder> decoder;
  decodeTrace* trace = nullptr;  // while set, every Decode is recorded here
};

// What the framebuffer's factory hands out: the kept decoder behind a handle whose Close (the
// framebuffer's reset) leaves it open for the next input.
class keptDecoderHandle final : public viewerapp::videoDecoder {
 public:
  explicit keptDecoderHandle(keptDecoder& kept) : kept_(kept) {}

  void Close() override { closed_ = true; }

  base::Result<std::optional<viewerapp::videoPicture>> Decode(std::span<const uint8_t> data, bool key) override {
    if (closed_) return std::nullopt;
    auto result = kept_.decoder->Decode(data, key);
    if (kept_.trace != nullptr) kept_.trace->push_back(digest(result));
    return result;
  }

 private:
  keptDecoder& kept_;
  bool closed_ = false;
};

viewerapp::videoDecoderFactory handlesTo(keptDecoder& kept) {
  return [&kept]() -> base::Result<std::unique_ptr<viewerapp::videoDecoder>> {
    return std::make_unique<keptDecoderHandle>(kept);
  };
}

// A new decoder, made the way the viewer makes its own.
std::unique_ptr<keptDecoder> newDecoder() {
  auto made = viewerapp::openH264DecoderFactory()();
  if (!made) fail("cannot make an OpenH264 decoder");
  auto kept = std::make_unique<keptDecoder>();
  kept->decoder = std::move(*made);
  return kept;
}

// [SECTION] The rewind stream

std::vector<Bytes> makeRewindPayloads() {
  videofeed::H264Feed feed(kRewindWidth, kRewindHeight);
  std::vector<Bytes> payloads;
  for (int index = 0; index < kRewindFrames; ++index) {
    const auto frame = feed.encode(videofeed::testPattern(kRewindWidth, kRewindHeight, index));
    if (!frame || frame->keyFrame != (index == 0)) fail("cannot encode the rewind stream");
    if (frame->keyFrame) {
      const auto units = videofeed::splitAnnexB(frame->parameterSets);
      if (units.size() != 2 || videofeed::nalType(units[0]) != 7 || videofeed::nalType(units[1]) != 8) {
        fail("the encoder's parameter sets are not one SPS and one PPS");
      }
      // Every id, the stream's own (0) last; each PPS refers to SPS 0.
      Bytes parameterSets;
      for (uint32_t id = videofeed::kMaxSpsId + 1; id-- > 0;) {
        const auto sps = videofeed::renumberUnit(units[0], id, 0);
        if (!sps) fail("cannot renumber the SPS");
        parameterSets.insert(parameterSets.end(), sps->begin(), sps->end());
      }
      for (uint32_t id = videofeed::kMaxPpsId + 1; id-- > 0;) {
        const auto pps = videofeed::renumberUnit(units[1], 0, id);
        if (!pps) fail("cannot renumber the PPS");
        parameterSets.insert(parameterSets.end(), pps->begin(), pps->end());
      }
      payloads.push_back(videofeed::configPayload(kRewindWidth, kRewindHeight, parameterSets));
    }
    payloads.push_back(videofeed::framePayload(frame->keyFrame, frame->accessUnit));
  }
  return payloads;
}

// Plays the rewind stream into a framebuffer of its own, which must end showing its last
// picture; the trace of its decodes.
decodeTrace rewind(keptDecoder& kept, const std::vector<Bytes>& payloads) {
  decodeTrace trace;
  kept.trace = &trace;
  viewerapp::screen screen(handlesTo(kept));
  for (const Bytes& payload : payloads) screen.onFrame(payload);
  kept.trace = nullptr;
  const auto size = screen.size();
  if (!size.ok || size.w != kRewindWidth || size.h != kRewindHeight || screen.codecName() != "H.264") {
    fail("the rewind stream left no picture of its size");
  }
  return trace;
}

// [SECTION] One input

enum class goodTile { check, skip };

decodeTrace play(keptDecoder& kept, std::span<const uint8_t> input, bool record, goodTile tile) {
  decodeTrace trace;
  if (record) kept.trace = &trace;
  viewerapp::screen screen(handlesTo(kept));
  screenfuzz::forEachPayload(input, [&](std::span<const uint8_t> payload) {
    (void)viewerapp::parseVideoPayload(payload);
    screen.onFrame(payload);
    screenfuzz::checkScreen(screen);
  });
  kept.trace = nullptr;
  screenfuzz::checkResetForgetsAll(screen);
  if (tile == goodTile::check) screenfuzz::checkGoodTileDecodes(screen);
  return trace;
}

struct harness {
  std::vector<Bytes> rewindPayloads = makeRewindPayloads();
  std::unique_ptr<keptDecoder> shared = newDecoder();
  decodeTrace expected;  // the rewind on a new decoder
  uint64_t inputs = 0;

  harness() {
    expected = rewind(*shared, rewindPayloads);
    if (expected.size() != kRewindFrames) fail("the rewind stream did not decode frame by frame");
    for (const uint64_t picture : expected) {
      if (picture == kNoPicture) fail("a frame of the rewind stream made no picture");
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static harness h;
  const std::span<const uint8_t> input(data, size);
  const uint64_t index = h.inputs++;
  const bool compare = index < kComparedFirst || index % kCompareEvery == 0;
  const decodeTrace trace = play(*h.shared, input, compare, goodTile::check);
  if (compare) {
    const auto fresh = newDecoder();
    if (!sameTrace(rewind(*fresh, h.rewindPayloads), h.expected)) {
      fail("a new decoder decodes the rewind stream differently");
    }
    if (!sameTrace(play(*fresh, input, true, goodTile::skip), trace)) {
      fail("this input decodes differently on a new decoder: an earlier input left state the rewind missed");
    }
  }
  if (!sameTrace(rewind(*h.shared, h.rewindPayloads), h.expected)) {
    fail("after this input the decoder decodes a good stream differently from a new one");
  }
  return 0;
}
