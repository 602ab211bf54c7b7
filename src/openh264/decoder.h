// openh264::Decoder: one H.264 stream, one access unit at a time, into an RGBA picture.
//
//   auto decoder = openh264::NewDecoder();           // "openh264: decoder init failed"
//   auto picture = (*decoder)->Decode(accessUnit);   // nullptr: no picture ready yet
//   (*decoder)->Close();                              // also done by the destructor
//
// DecodePlanes stops short of the conversion and hands out OpenH264's own planes, so that the
// caller converts them straight to where the picture goes (the framebuffer does).
//
// A Decoder is not safe for use by two threads at once: Decode, DecodePlanes and Close must never
// overlap (the framebuffer serialises them). The picture Decode returns is the Decoder's own
// image, valid until the next decode or Close; it is made anew only when the decoded size changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/build_settings.h"
#include "base/error.h"
#include "base/result.h"
#include "openh264/native_decoder.h"
#include "openh264/rgba_image.h"

namespace openh264 {

// The largest decoded picture a Decoder converts, per side; a bigger one is refused with
// kErrPictureTooLarge before any RGBA memory is taken. The framebuffer has the same bound (16384;
// lower in the fuzz build).
inline constexpr int32_t kMaxPictureSide = base::build::kMaxScreenSide;

extern const base::Error kErrDecoderInit;        // "openh264: decoder init failed"
extern const base::Error kErrBadFrameGeometry;   // "openh264: bad decoded frame geometry"
extern const base::Error kErrPictureTooLarge;    // wrapped by "openh264: decoded picture WxH ..."

class Decoder {
 public:
  explicit Decoder(NativeDecoder* handle) : handle_(handle) {}
  ~Decoder() { Close(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One access unit (for a key frame the caller has put the stream's parameter sets in front).
  // Only the units an AVC decoder reads reach OpenH264 (avc_units.h). No picture and no error
  // when the decoder is closed, nothing is left to decode (it never reaches the native decoder)
  // or no picture is ready.
  base::Result<const RgbaImage*> Decode(std::span<const uint8_t> data);

  // The same without the conversion: the decoded picture's planes, which belong to OpenH264 and
  // stay valid until the next decode or Close; nothing when Decode would give no picture. They
  // fit their strides (planesFit) and no side exceeds kMaxPictureSide; the errors are Decode's.
  base::Result<std::optional<I420Planes>> DecodePlanes(std::span<const uint8_t> data);

  // Releases the native decoder; later calls of Close do nothing and Decode gives no picture.
  void Close();

  bool closed() const { return handle_ == nullptr; }
  // How many access units reached the native decoder.
  uint64_t nativeDecodes() const { return nativeDecodes_; }

 private:
  NativeDecoder* handle_;
  RgbaImage rgba_;
  std::vector<uint8_t> avcOnly_;  // an access unit that had units to drop, without them
  uint64_t nativeDecodes_ = 0;
};

base::Result<std::unique_ptr<Decoder>> NewDecoder();

}  // namespace openh264
