// videoDecoder: what the framebuffer needs of an H.264 decoder, and openH264Decoder, the one
// over openh264::Decoder. Not safe for concurrent use; the framebuffer serialises Decode, Convert
// and Close. The picture Decode returns belongs to the decoder and is valid until its next Decode
// or Close; it is not converted yet, so that the framebuffer has it converted straight into its
// own pixels (Convert) instead of copying a converted picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"
#include "openh264/decoder.h"
#include "openh264/i420.h"
#include "openh264/rgba_image.h"

namespace viewerapp {

// One decoded picture: the native decoder's planes as they are, or RGBA pixels that a decoder
// made itself (rgba set, planes unused).
struct videoPicture {
  int32_t width = 0;
  int32_t height = 0;
  openh264::I420Planes planes;
  const openh264::RgbaImage* rgba = nullptr;

  // Writes the width × height pixels as RGBA into rows `stride` bytes apart (at least 4 × width),
  // converting the planes on the way.
  void writeRGBA(uint8_t* out, size_t stride) const;
};

class videoDecoder {
 public:
  virtual ~videoDecoder() = default;
  // Releases the decoder; it is not used again.
  virtual void Close() = 0;
  // One access unit with its key-frame flag. No picture and no error: nothing is ready yet.
  virtual base::Result<std::optional<videoPicture>> Decode(std::span<const uint8_t> data, bool key) = 0;
  // Writes the picture Decode gave last as RGBA rows `stride` bytes apart (writeRGBA).
  virtual void Convert(const videoPicture& picture, uint8_t* out, size_t stride) { picture.writeRGBA(out, stride); }
};

// Makes the decoder of a new stream.
using videoDecoderFactory = std::function<base::Result<std::unique_ptr<videoDecoder>>()>;

class openH264Decoder final : public videoDecoder {
 public:
  explicit openH264Decoder(std::unique_ptr<openh264::Decoder> decoder) : d(std::move(decoder)) {}
  void Close() override { d->Close(); }
  // The key flag is not needed: OpenH264 finds key frames in the stream itself.
  base::Result<std::optional<videoPicture>> Decode(std::span<const uint8_t> data, bool) override;

 private:
  std::unique_ptr<openh264::Decoder> d;
};

// NewDecoder of openh264 wrapped as a videoDecoder.
videoDecoderFactory openH264DecoderFactory();

}  // namespace viewerapp
