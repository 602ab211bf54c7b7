// videofeed::H264Feed: pictures in, the video channel's H.264 payloads out, through the
// encoder helper of openh264. One thread at a time.
//
//   videofeed::H264Feed feed(1280, 720);
//   auto frame = feed.encode(videofeed::testPattern(1280, 720, n));
//   // frame->parameterSets go into a type-2 payload, frame->accessUnit into a type-3 payload
#pragma once

#include <cstdint>
#include <optional>

#include "openh264/encoder.h"
#include "videofeed/videofeed.h"

namespace videofeed {

struct EncodedFrame {
  bool keyFrame = false;
  Bytes parameterSets;  // the SPS and PPS units of this frame (key frames), Annex B
  Bytes accessUnit;     // every other unit, Annex B
  Bytes whole;          // the encoder's output as it came
};

class H264Feed {
 public:
  // A generous bitrate by default, so the decoded picture stays close to the source.
  H264Feed(int32_t width, int32_t height, int32_t bitrate = 20'000'000, int32_t frameRate = 30);
  ~H264Feed();
  H264Feed(const H264Feed&) = delete;
  H264Feed& operator=(const H264Feed&) = delete;

  bool ok() const { return ok_; }
  void forceKeyFrame();

  // Nothing when the encoder failed or skipped the picture.
  std::optional<EncodedFrame> encode(const RgbaImage& picture);

 private:
  openh264::qvr_enc state_{};
  int32_t width_, height_;
  bool ok_ = false;
};

// Splits an Annex B stream into its units (start codes included), in order.
std::vector<std::span<const uint8_t>> splitAnnexB(std::span<const uint8_t> stream);
// The type (low 5 bits of the first byte after the start code) of one unit; −1 when empty.
int nalType(std::span<const uint8_t> unit);

}  // namespace videofeed
