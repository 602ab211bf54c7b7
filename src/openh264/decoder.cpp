/*
 * Decodes H.264 access units through a native handle, where a null handle means closed. Data
 * passes the unit filter, the native decoder and the geometry checks in DecodePlanes; Decode then
 * converts the resulting planes into the one RGBA image it reuses.
 */
#include "openh264/decoder.h"

#include "base/format.h"
#include "openh264/avc_units.h"
#include "openh264/i420.h"

namespace openh264 {

const base::Error kErrDecoderInit{"openh264: decoder init failed"};
const base::Error kErrBadFrameGeometry{"openh264: bad decoded frame geometry"};
const base::Error kErrPictureTooLarge{"picture too large"};

base::Result<std::unique_ptr<Decoder>> NewDecoder() {
  NativeDecoder* handle = oh264dec_new();
  if (handle == nullptr) return base::fail(kErrDecoderInit);
  return std::make_unique<Decoder>(handle);
}

base::Result<std::optional<I420Planes>> Decoder::DecodePlanes(std::span<const uint8_t> data) {
  if (handle_ == nullptr) return std::nullopt;
  const std::span<const uint8_t> units = avcUnits(data, avcOnly_);
  if (units.empty()) return std::nullopt;
  I420Planes planes;
  // Counted before the result is known, so a unit that yields no picture counts, while one
  // filtered down to nothing does not.
  ++nativeDecodes_;
  if (oh264dec_decode(handle_, units.data(), units.size(), &planes) == 0) return std::nullopt;
  // OpenH264's planes always fit their strides; checking costs nothing and keeps the
  // conversion from ever reading outside them.
  if (!planesFit(planes)) return base::fail(kErrBadFrameGeometry);
  if (planes.width > kMaxPictureSide || planes.height > kMaxPictureSide) {
    return base::fail(base::errorf("openh264: decoded picture %dx%d exceeds %dx%d: %w", planes.width, planes.height,
                                   kMaxPictureSide, kMaxPictureSide, kErrPictureTooLarge));
  }
  return planes;
}

base::Result<const RgbaImage*> Decoder::Decode(std::span<const uint8_t> data) {
  ZVN_TRY(const auto planes, DecodePlanes(data));
  if (!planes) return nullptr;
  // DecodePlanes has already checked planesFit, so false here can only mean that the image could
  // not be allocated.
  if (!i420ToRGBA(*planes, rgba_)) return base::fail(base::Error("openh264: out of memory for the decoded picture"));
  return &rgba_;
}

void Decoder::Close() {
  if (handle_ == nullptr) return;
  oh264dec_free(handle_);
  // Makes a second Close, such as the destructor's, return early instead of freeing twice.
  handle_ = nullptr;
}

}  // namespace openh264
