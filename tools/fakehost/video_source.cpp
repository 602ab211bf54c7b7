/*
 * Draws one test picture per next() call and packs it into payloads for the plan's codec. The JPEG
 * path compares each tile with the picture kept from the previous call; the H.264 path passes the
 * picture to the encoder and remembers the parameter sets it last sent. Each result builds on the
 * earlier ones, so payloads must be delivered in the order they were made.
 */
#include "fakehost/video_source.h"

#include <algorithm>
#include <cstring>

namespace fakehost {
namespace {

using videofeed::Bytes;
using videofeed::RgbaImage;

// Compares row by row, at 4 bytes a pixel, because a tile usually spans only part of each row. The
// rectangle must lie inside both pictures.
bool sameRect(const RgbaImage& a, const RgbaImage& b, int32_t x, int32_t y, int32_t width, int32_t height) {
  const size_t bytes = 4 * static_cast<size_t>(width);
  for (int32_t row = y; row < y + height; ++row) {
    if (std::memcmp(a.row(row) + 4 * static_cast<size_t>(x), b.row(row) + 4 * static_cast<size_t>(x), bytes) != 0)
      return false;
  }
  return true;
}

}  // namespace

VideoSource::VideoSource(VideoPlan plan) : plan_(plan) {
  if (plan_.codec == VideoCodec::H264)
    feed_ = std::make_unique<videofeed::H264Feed>(plan_.width, plan_.height, plan_.bitrate, plan_.fps);
}

bool VideoSource::ok() const {
  if (plan_.codec == VideoCodec::H264) return feed_ && feed_->ok();
  // A plan with codec None is not ok either, so next() gives nothing for it.
  return plan_.codec == VideoCodec::Jpeg;
}

RgbaImage VideoSource::pictureAt(const VideoPlan& plan, int n) {
  return videofeed::testPattern(plan.width, plan.height, n);
}

std::vector<Bytes> VideoSource::next() {
  if (!ok()) return {};
  const RgbaImage picture = pictureAt(plan_, made_);
  // Counts the picture before anything can come back empty, so the pattern moves on even when a
  // call yields no payloads.
  ++made_;
  if (picture.empty()) return {};
  return plan_.codec == VideoCodec::Jpeg ? nextJpeg(picture) : nextH264(picture);
}

std::vector<Bytes> VideoSource::nextJpeg(const RgbaImage& picture) {
  const auto sampling = plan_.subsample ? videofeed::Sampling::half420 : videofeed::Sampling::full444;
  std::vector<Bytes> payloads;
  // No kept picture means nothing was sent yet: the size goes out first and every tile counts as
  // changed.
  const bool first = previous_.empty();
  if (first) {
    payloads.push_back(
        videofeed::sizePayload(static_cast<uint16_t>(picture.width()), static_cast<uint16_t>(picture.height())));
  }
  for (int32_t y = 0; y < picture.height(); y += plan_.tile) {
    for (int32_t x = 0; x < picture.width(); x += plan_.tile) {
      // Tiles at the right and bottom edges shrink to fit. At 640x360 with tiles of 64 there are
      // 10 columns and 6 rows, the last row starting at 320 and 40 high.
      const int32_t width = std::min(plan_.tile, picture.width() - x);
      const int32_t height = std::min(plan_.tile, picture.height() - y);
      // Testing first before sameRect matters, as previous_ has no rows to compare on the first
      // picture.
      if (!first && sameRect(previous_, picture, x, y, width, height)) continue;
      const Bytes jpeg = videofeed::encodeJpeg(videofeed::crop(picture, x, y, width, height), plan_.quality, sampling);
      if (jpeg.empty()) continue;
      payloads.push_back(videofeed::tilePayload(static_cast<uint16_t>(x), static_cast<uint16_t>(y), jpeg));
    }
  }
  // A crop of the full size serves as a copy. The source pixels are kept, not the decoded JPEG, so
  // lossy quality does not make still tiles look changed.
  previous_ = videofeed::crop(picture, 0, 0, picture.width(), picture.height());
  return payloads;
}

std::vector<Bytes> VideoSource::nextH264(const RgbaImage& picture) {
  auto encoded = feed_->encode(picture);
  if (!encoded) return {};
  std::vector<Bytes> payloads;
  // The configuration goes ahead of the key frame that needs it. A later key frame with the same
  // sets is sent alone.
  if (encoded->keyFrame && !encoded->parameterSets.empty() && encoded->parameterSets != parameterSets_) {
    parameterSets_ = encoded->parameterSets;
    payloads.push_back(videofeed::configPayload(static_cast<uint16_t>(plan_.width), static_cast<uint16_t>(plan_.height),
                                                parameterSets_));
  }
  payloads.push_back(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
  return payloads;
}

}  // namespace fakehost
