// What picture a fake host streams on the video channel, and how: the codec, the picture size,
// the rate and how many pictures. Plain data, so a test states it in one place and a person gives
// the same plan on the command line (video_flags.h). The picture is videofeed's test pattern:
// picture n is videofeed::testPattern(width, height, n).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace fakehost {

enum class VideoCodec {
  None,  // no video (a running stream stops)
  Jpeg,  // the size message, then JPEG tiles: all of them first, later only the changed ones
  H264,  // the H.264 configuration (parameter sets), then one frame per picture
};

struct VideoPlan {
  VideoCodec codec = VideoCodec::None;
  int32_t width = 640;
  int32_t height = 360;
  int fps = 10;       // pictures per second, on the host's clock
  int pictures = 0;   // how many pictures; 0 streams until the session ends
  int32_t tile = 64;  // JPEG tile side in pixels
  int quality = 100;  // JPEG quality; 100 with 4:4:4 sampling keeps the pattern bit for bit
  bool subsample = false;         // JPEG 4:2:0 instead of 4:4:4
  int32_t bitrate = 20'000'000;   // H.264 target in bits per second; generous keeps it close to the source
};

// Bounds a plan must keep; a real host never sends a picture larger than the viewer accepts.
inline constexpr int32_t kMaxVideoSide = 4096;
inline constexpr int kMaxVideoFps = 120;
inline constexpr int32_t kMinVideoTile = 8;

// "jpeg", "h264" or "none".
std::string codecName(VideoCodec codec);
base::Result<VideoCodec> parseCodec(std::string_view text);
// "jpeg 640x360 @10/s, 20 pictures, tiles of 64 at quality 100" and the like.
std::string describe(const VideoPlan& plan);
// An error naming the first value out of bounds.
base::Status checkPlan(const VideoPlan& plan);
// The time between two pictures.
std::chrono::nanoseconds pictureInterval(const VideoPlan& plan);

}  // namespace fakehost
