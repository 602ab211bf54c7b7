/*
 * Rewrites the parameter set ids in H.264 units. renumberStream splits a stream and passes each
 * unit to renumberUnit, which unescapes the payload, reads its leading fields with bitReader,
 * writes them with the new ids through bitWriter, copies the remaining bits and escapes the
 * result. The copy works bit by bit because an Exp-Golomb id can change length and shift all that
 * follows.
 */
#include "videofeed/renumber.h"

#include "videofeed/h264_feed.h"

namespace videofeed {

namespace {

constexpr int kNalNonIdrSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
// With 31 leading zeros the largest value is 2^32 - 2, which still fits the uint32_t result.
constexpr int kMaxExpGolombZeros = 31;

// The payload without its emulation prevention bytes (the 0x03 after two zero bytes).
Bytes unescape(std::span<const uint8_t> payload) {
  Bytes rbsp;
  rbsp.reserve(payload.size());
  int zeros = 0;
  for (const uint8_t byte : payload) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Inverse of unescape: 00 00 01 goes out as 00 00 03 01, so no start code can appear inside a
// payload. The byte after an inserted 3 counts towards the next run of zeros.
void escapeInto(Bytes& out, const Bytes& rbsp) {
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

// Reads bits from the most significant end and gives nothing from endBit on. It keeps a reference,
// so the bytes must outlive the reader.
class bitReader {
 public:
  bitReader(const Bytes& bytes, size_t endBit) : bytes_(bytes), end_(endBit) {}

  size_t position() const { return position_; }

  std::optional<uint32_t> bit() {
    if (position_ >= end_) return std::nullopt;
    const uint32_t value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return value;
  }

  std::optional<uint32_t> bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const auto next = bit();
      if (!next) return std::nullopt;
      value = (value << 1) | *next;
    }
    return value;
  }

  // ue(v): leading zeros, a one, then as many bits again.
  std::optional<uint32_t> expGolomb() {
    // Example: 00101 has two zeros, the one, then the bits 01, which gives 4 - 1 + 1 = 4. A lone 1
    // reads no further bits and gives 0.
    int zeros = 0;
    for (;;) {
      const auto next = bit();
      if (!next) return std::nullopt;
      if (*next == 1) break;
      if (++zeros > kMaxExpGolombZeros) return std::nullopt;
    }
    const auto rest = bits(zeros);
    if (!rest) return std::nullopt;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + *rest);
  }

 private:
  const Bytes& bytes_;
  size_t end_;
  size_t position_ = 0;
};

class bitWriter {
 public:
  void bit(uint32_t value) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (value != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }

  void bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit(static_cast<uint32_t>((value >> i) & 1));
  }

  void expGolomb(uint32_t value) {
    // Widened to 64 bits so that adding 1 cannot wrap. Value 7 is coded as 8, binary 1000, so
    // length is 3 and 0001000 is written.
    const uint64_t coded = uint64_t{value} + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    bits(0, length);
    bits(coded, length + 1);
  }

  // rbsp_trailing_bits: the stop bit, then zeros to the byte boundary.
  Bytes finish() {
    bit(1);
    while (count_ % 8 != 0) bit(0);
    // Gives the buffer away, so the writer is spent after this call.
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  size_t count_ = 0;
};

size_t startCodeLength(std::span<const uint8_t> unit) {
  if (unit.size() >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) return 3;
  if (unit.size() >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) return 4;
  return 0;
}

// The bit position of the stop bit (the last 1 of the payload), or nothing when all are 0.
std::optional<size_t> stopBit(const Bytes& rbsp) {
  // Scans back from the end, skipping zero bytes. If the last non-zero byte is 0xA0 at index 2,
  // low is 5 and the result is 2 * 8 + 2 = 18.
  for (size_t i = rbsp.size(); i-- > 0;) {
    if (rbsp[i] == 0) continue;
    int low = 0;
    while (((rbsp[i] >> low) & 1) == 0) ++low;
    return i * 8 + static_cast<size_t>(7 - low);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> renumberUnit(std::span<const uint8_t> unit, uint32_t spsId, uint32_t ppsId) {
  if (spsId > kMaxSpsId || ppsId > kMaxPpsId) return std::nullopt;
  const size_t code = startCodeLength(unit);
  if (code == 0 || unit.size() <= code) return std::nullopt;
  const uint8_t header = unit[code];
  const int type = header & 0x1F;
  if (type != kNalSps && type != kNalPps && type != kNalNonIdrSlice && type != kNalIdrSlice) {
    return Bytes(unit.begin(), unit.end());
  }
  const Bytes rbsp = unescape(unit.subspan(code + 1));
  const auto stop = stopBit(rbsp);
  if (!stop) return std::nullopt;
  // Ending at the stop bit keeps the old trailing bits out of the copy; finish writes new ones to
  // suit the new length.
  bitReader in(rbsp, *stop);
  bitWriter out;
  if (type == kNalSps) {
    const auto profileConstraintsLevel = in.bits(24);
    if (!profileConstraintsLevel || !in.expGolomb()) return std::nullopt;
    out.bits(*profileConstraintsLevel, 24);
    out.expGolomb(spsId);
  } else if (type == kNalPps) {
    // The old PPS and SPS ids are read only to move past them.
    if (!in.expGolomb() || !in.expGolomb()) return std::nullopt;
    out.expGolomb(ppsId);
    out.expGolomb(spsId);
  } else {
    const auto firstMacroblock = in.expGolomb();
    const auto sliceType = in.expGolomb();
    if (!firstMacroblock || !sliceType || !in.expGolomb()) return std::nullopt;
    out.expGolomb(*firstMacroblock);
    out.expGolomb(*sliceType);
    out.expGolomb(ppsId);
  }
  while (in.position() < *stop) out.bit(*in.bit());
  // The start code and header byte are copied as they are. The header is non-zero for the types
  // handled here, so escaping can begin with a zero count of 0.
  Bytes renumbered(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(code) + 1);
  escapeInto(renumbered, out.finish());
  return renumbered;
}

std::optional<Bytes> renumberStream(std::span<const uint8_t> stream, uint32_t spsId, uint32_t ppsId) {
  Bytes out;
  for (const auto unit : splitAnnexB(stream)) {
    auto renumbered = renumberUnit(unit, spsId, ppsId);
    // One unreadable unit discards the whole result, while a stream without start codes gives
    // empty bytes.
    if (!renumbered) return std::nullopt;
    out.insert(out.end(), renumbered->begin(), renumbered->end());
  }
  return out;
}

}  // namespace videofeed
