/*
 * Adapts the OpenH264 decoder to the videoDecoder interface: Decode passes on the planes
 * unconverted, and writeRGBA later turns them into pixels in the caller's buffer.
 */
#include "viewerapp/screen/video_decoder.h"

#include <cstring>

namespace viewerapp {

void videoPicture::writeRGBA(uint8_t* out, size_t stride) const {
  if (rgba == nullptr) {
    openh264::i420ToRGBAFast(planes, out, stride);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Copied row by row because stride may be larger than the row itself.
  for (int32_t y = 0; y < height; ++y) std::memcpy(out + static_cast<size_t>(y) * stride, rgba->row(y), rowBytes);
}

base::Result<std::optional<videoPicture>> openH264Decoder::Decode(std::span<const uint8_t> data, bool) {
  ZVN_TRY(const auto planes, d->DecodePlanes(data));
  // No planes is a success without a picture; decoding errors have already returned above.
  if (!planes) return std::nullopt;
  videoPicture picture;
  picture.width = planes->width;
  picture.height = planes->height;
  picture.planes = *planes;
  return picture;
}

videoDecoderFactory openH264DecoderFactory() {
  return []() -> base::Result<std::unique_ptr<videoDecoder>> {
    ZVN_TRY(auto decoder, openh264::NewDecoder());
    return std::make_unique<openH264Decoder>(std::move(decoder));
  };
}

}  // namespace viewerapp
