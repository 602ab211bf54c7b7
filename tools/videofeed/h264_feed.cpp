/*
 * Turns RGBA pictures into H.264 through one encoder state held for the lifetime of the feed. Each
 * picture is converted to I420 and encoded, then the Annex B output is cut at its start codes so
 * that SPS and PPS units are gathered apart from the rest. Splitting needs no encoder, and
 * renumberStream relies on it too.
 */
#include "videofeed/h264_feed.h"

namespace videofeed {

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// The length of the start code at offset i (3 or 4 bytes), or 0.
size_t startCodeAt(std::span<const uint8_t> stream, size_t i) {
  if (i + 3 <= stream.size() && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) return 3;
  if (i + 4 <= stream.size() && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1) {
    return 4;
  }
  return 0;
}

}  // namespace

std::vector<std::span<const uint8_t>> splitAnnexB(std::span<const uint8_t> stream) {
  std::vector<size_t> starts;
  // Jumping past a matched code keeps one code from being found twice. 00 00 00 01 fails the
  // 3-byte test at its first zero and matches the 4-byte one, so the unit starts there.
  for (size_t i = 0; i < stream.size();) {
    const size_t code = startCodeAt(stream, i);
    if (code == 0) {
      ++i;
      continue;
    }
    starts.push_back(i);
    i += code;
  }
  std::vector<std::span<const uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // Bytes before the first start code belong to no unit. The spans view the caller's stream,
    // which must outlive them.
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    units.push_back(stream.subspan(starts[k], end - starts[k]));
  }
  return units;
}

int nalType(std::span<const uint8_t> unit) {
  size_t code = startCodeAt(unit, 0);
  if (code == 0 || unit.size() <= code) return -1;
  return unit[code] & 0x1F;
}

H264Feed::H264Feed(int32_t width, int32_t height, int32_t bitrate, int32_t frameRate)
    : width_(width), height_(height) {
  ok_ = openh264::qvr_enc_new(&state_, width, height, bitrate, frameRate, 0, 1) == 1;
}

H264Feed::~H264Feed() { openh264::qvr_enc_free(&state_); }

void H264Feed::forceKeyFrame() { openh264::qvr_enc_force_idr(&state_); }

std::optional<EncodedFrame> H264Feed::encode(const RgbaImage& picture) {
  if (!ok_ || picture.width() != width_ || picture.height() != height_) return std::nullopt;
  const I420Picture planes = rgbaToI420(picture);
  int key = 0;
  const int bytes = openh264::qvr_enc_encode(&state_, planes.y.data(), planes.u.data(), planes.v.data(),
                                             planes.lumaStride(), planes.chromaStride(), width_, height_, &key);
  if (bytes <= 0) return std::nullopt;
  EncodedFrame frame;
  frame.keyFrame = key == 1;
  frame.whole.assign(state_.out, state_.out + bytes);
  // The units point into frame.whole, so the loop may append only to the other two vectors.
  for (auto unit : splitAnnexB(frame.whole)) {
    const int type = nalType(unit);
    Bytes& target = type == kNalSps || type == kNalPps ? frame.parameterSets : frame.accessUnit;
    target.insert(target.end(), unit.begin(), unit.end());
  }
  return frame;
}

}  // namespace videofeed
