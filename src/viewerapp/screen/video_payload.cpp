/*
 * Splits a video payload into typed parts by its first byte, without copying: the spans in the
 * result stay valid just as long as the payload's bytes.
 */
#include "viewerapp/screen/video_payload.h"

namespace viewerapp {

namespace {

uint16_t read16(std::span<const uint8_t> bytes, size_t at) {
  // The high byte comes first: 0x07 0x80 reads as 1920. The caller must have checked that at + 1
  // is in range.
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

std::optional<videoPayload> parseVideoPayload(std::span<const uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  switch (payload[0]) {
    case 0:
      // The size test must come before the header reads; a payload of exactly nine bytes passes
      // with an empty jpeg span.
      if (payload.size() < kTileHeaderBytes) return std::nullopt;
      return jpegTilePayload{read16(payload, 1), read16(payload, 3), payload.subspan(kTileHeaderBytes)};
    case 1:
      if (payload.size() < kSizeHeaderBytes) return std::nullopt;
      return sizePayload{read16(payload, 1), read16(payload, 3)};
    case 2:
      if (payload.size() < kConfigHeaderBytes) return std::nullopt;
      return h264ConfigPayload{read16(payload, 2), read16(payload, 4), payload.subspan(kConfigHeaderBytes)};
    case 3:
      if (payload.size() < kFrameHeaderBytes) return std::nullopt;
      return h264FramePayload{(payload[1] & 1) != 0, payload.subspan(kFrameHeaderBytes)};
    default:
      return std::nullopt;
  }
}

bool carriesPicture(std::span<const uint8_t> payload) {
  return !payload.empty() && (payload[0] == 0 || payload[0] == 3);
}

}  // namespace viewerapp
