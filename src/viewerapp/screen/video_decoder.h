// videoDecoder: what the framebuffer needs of an H.264 decoder, and openH264Decoder, the one
// over openh264::Decoder. Not safe for concurrent use; the framebuffer serialises Decode and
// Close. The picture Decode returns belongs to the decoder and is valid until its next Decode or
// Close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/result.h"
#include "openh264/decoder.h"
#include "openh264/rgba_image.h"

namespace viewerapp {

class videoDecoder {
 public:
  virtual ~videoDecoder() = default;
  // Releases the decoder; it is not used again.
  virtual void Close() = 0;
  // One access unit with its key-frame flag. No picture and no error: nothing is ready yet.
  virtual base::Result<const openh264::RgbaImage*> Decode(std::span<const uint8_t> data, bool key) = 0;
};

// Makes the decoder of a new stream.
using videoDecoderFactory = std::function<base::Result<std::unique_ptr<videoDecoder>>()>;

class openH264Decoder final : public videoDecoder {
 public:
  explicit openH264Decoder(std::unique_ptr<openh264::Decoder> decoder) : d(std::move(decoder)) {}
  void Close() override { d->Close(); }
  // The key flag is not needed: OpenH264 finds key frames in the stream itself.
  base::Result<const openh264::RgbaImage*> Decode(std::span<const uint8_t> data, bool) override {
    return d->Decode(data);
  }

 private:
  std::unique_ptr<openh264::Decoder> d;
};

// NewDecoder of openh264 wrapped as a videoDecoder.
videoDecoderFactory openH264DecoderFactory();

}  // namespace viewerapp
