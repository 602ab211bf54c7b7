// The video channel's payloads (channel 1, channel byte and sealing already removed): byte 0 is
// the frame type, multi-byte integers are unsigned 16-bit big-endian.
//
//   type 0 JPEG tile       x, y, 4 reserved bytes, then one JPEG image        (header 9 bytes)
//   type 1 size            width, height; anything after byte 5 is not read   (header 5 bytes)
//   type 2 H.264 config    reserved byte, width, height, then parameter sets  (header 6 bytes)
//   type 3 H.264 frame     flags (bit 0: key frame), then one access unit     (header 2 bytes)
//
// A payload shorter than its header, an empty one or another type is nothing. The parts of a
// parsed payload point into the bytes given. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace viewerapp {

inline constexpr size_t kTileHeaderBytes = 9;
inline constexpr size_t kSizeHeaderBytes = 5;
inline constexpr size_t kConfigHeaderBytes = 6;
inline constexpr size_t kFrameHeaderBytes = 2;

struct jpegTilePayload {
  uint16_t x = 0;
  uint16_t y = 0;
  std::span<const uint8_t> jpeg;
};

struct sizePayload {
  uint16_t width = 0;
  uint16_t height = 0;
};

struct h264ConfigPayload {
  uint16_t width = 0;
  uint16_t height = 0;
  std::span<const uint8_t> config;  // possibly empty
};

struct h264FramePayload {
  bool keyFrame = false;
  std::span<const uint8_t> accessUnit;
};

using videoPayload = std::variant<jpegTilePayload, sizePayload, h264ConfigPayload, h264FramePayload>;

std::optional<videoPayload> parseVideoPayload(std::span<const uint8_t> payload);

// Whether a payload carries picture data (a JPEG tile or an H.264 frame): the session's wait
// for a first picture ends with it.
bool carriesPicture(std::span<const uint8_t> payload);

}  // namespace viewerapp
