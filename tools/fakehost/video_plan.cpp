/*
 * Converts codecs to and from their names, words a plan for people, and decides which plans are
 * acceptable. The parsing code fills a plan first and passes it to checkPlan afterwards, so the
 * other functions here may meet values that were never checked.
 */
#include "fakehost/video_plan.h"

#include <algorithm>

#include "base/format.h"

namespace fakehost {

std::string codecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::Jpeg: return "jpeg";
    case VideoCodec::H264: return "h264";
    case VideoCodec::None: break;
  }
  return "none";
}

// Matching is exact, so "JPEG" is refused. "stop" is a second word for None, which codecName gives
// back as "none".
base::Result<VideoCodec> parseCodec(std::string_view text) {
  if (text == "jpeg") return VideoCodec::Jpeg;
  if (text == "h264") return VideoCodec::H264;
  if (text == "none" || text == "stop") return VideoCodec::None;
  return base::fail(base::errorf("fakehost: unknown video codec %q (jpeg, h264 or none)", text));
}

std::string describe(const VideoPlan& plan) {
  if (plan.codec == VideoCodec::None) return "none";
  // A default-sized H.264 plan reads "h264 640x360 @10/s, until the end, 20000000 bit/s".
  std::string text = base::format("%s %dx%d @%d/s, ", codecName(plan.codec), plan.width, plan.height, plan.fps);
  text += plan.pictures > 0 ? base::format("%d pictures", plan.pictures) : std::string("until the end");
  if (plan.codec == VideoCodec::Jpeg) {
    text += base::format(", tiles of %d at quality %d %s", plan.tile, plan.quality, plan.subsample ? "4:2:0" : "4:4:4");
  } else {
    text += base::format(", %d bit/s", plan.bitrate);
  }
  return text;
}

base::Status checkPlan(const VideoPlan& plan) {
  // A plan without video passes whatever its other fields hold, so stopping needs no valid size or
  // rate.
  if (plan.codec == VideoCodec::None) return base::ok();
  if (plan.width < 1 || plan.width > kMaxVideoSide || plan.height < 1 || plan.height > kMaxVideoSide)
    return base::fail(
        base::errorf("fakehost: video size %dx%d is outside 1..%d", plan.width, plan.height, kMaxVideoSide));
  if (plan.fps < 1 || plan.fps > kMaxVideoFps)
    return base::fail(base::errorf("fakehost: video rate %d is outside 1..%d", plan.fps, kMaxVideoFps));
  if (plan.pictures < 0) return base::fail(base::errorf("fakehost: video picture count %d is negative", plan.pictures));
  // Tile, quality and bitrate are checked for both codecs, even where the chosen one does not use
  // them. The lower bound matters most: VideoSource steps its loops by the tile side, and a step
  // of 0 would not end.
  if (plan.tile < kMinVideoTile || plan.tile > kMaxVideoSide)
    return base::fail(
        base::errorf("fakehost: tile side %d is outside %d..%d", plan.tile, kMinVideoTile, kMaxVideoSide));
  if (plan.quality < 1 || plan.quality > 100)
    return base::fail(base::errorf("fakehost: JPEG quality %d is outside 1..100", plan.quality));
  if (plan.bitrate < 1) return base::fail(base::errorf("fakehost: bitrate %d is not above 0", plan.bitrate));
  return base::ok();
}

std::chrono::nanoseconds pictureInterval(const VideoPlan& plan) {
  // Converting to nanoseconds before dividing keeps the fraction: 30 per second gives 33333333 ns,
  // where whole seconds would give 0. The max avoids dividing by zero for an unchecked plan.
  return std::chrono::nanoseconds(std::chrono::seconds(1)) / std::max(1, plan.fps);
}

}  // namespace fakehost
