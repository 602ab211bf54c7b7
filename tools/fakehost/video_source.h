// The video channel payloads of a plan, picture by picture, as a host program sends them:
//   JPEG   picture 0: the size message, then every tile left to right, top to bottom;
//          later pictures: only the tiles whose pixels changed since the picture before.
//   H.264  the configuration (type 2 with the size and the parameter sets) whenever the encoder
//          gives new parameter sets, which is with its first key frame; then one frame (type 3,
//          the key bit set for key frames) holding the access unit without the parameter sets,
//          which the viewer puts back in front of key frames itself.
// No clock and no thread: video_stream.h paces it. One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "fakehost/video_plan.h"
#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"

namespace fakehost {

class VideoSource {
 public:
  explicit VideoSource(VideoPlan plan);

  // False when the H.264 encoder could not be set up (nothing will come).
  bool ok() const;
  // The payloads of the next picture in sending order; empty when nothing changed or the
  // encoder skipped the picture.
  std::vector<videofeed::Bytes> next();
  // How many pictures next() has made.
  int made() const { return made_; }

  // Picture n of a plan, as the source draws it.
  static videofeed::RgbaImage pictureAt(const VideoPlan& plan, int n);

 private:
  std::vector<videofeed::Bytes> nextJpeg(const videofeed::RgbaImage& picture);
  std::vector<videofeed::Bytes> nextH264(const videofeed::RgbaImage& picture);

  const VideoPlan plan_;
  int made_ = 0;
  videofeed::RgbaImage previous_;             // JPEG: the picture before, to find changed tiles
  std::unique_ptr<videofeed::H264Feed> feed_;  // H.264 only
  videofeed::Bytes parameterSets_;            // H.264: the configuration last sent
};

}  // namespace fakehost
