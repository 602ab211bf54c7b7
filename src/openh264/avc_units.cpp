#include "openh264/avc_units.h"

namespace openh264 {

namespace {

constexpr uint8_t kTypeMask = 0x1F;

// Slices and data partitions (1–5), SEI, the parameter sets and the SPS extension, delimiters,
// end of sequence and stream, filler (6–13), auxiliary slices (19).
bool avcDecoderReads(uint8_t type) { return (type >= 1 && type <= 13) || type == 19; }

// Where the next unit at or after `from` begins: at its start code 00 00 01 and the zero bytes
// before it (a four-byte start code, trailing zeros); the size of the data when there is none.
size_t nextUnit(std::span<const uint8_t> data, size_t from) {
  for (size_t i = from; i + 3 <= data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      while (i > from && data[i - 1] == 0) --i;
      return i;
    }
  }
  return data.size();
}

// The offset just past the 01 that ends the start code of the unit at `at`.
size_t pastStartCode(std::span<const uint8_t> data, size_t at) {
  while (data[at] == 0) ++at;
  return at + 1;
}

// Whether the unit at `at` is kept; one that ends before its header is.
bool keeps(std::span<const uint8_t> data, size_t at) {
  const size_t header = pastStartCode(data, at);
  return header >= data.size() || avcDecoderReads(data[header] & kTypeMask);
}

}  // namespace

std::span<const uint8_t> avcUnits(std::span<const uint8_t> data, std::vector<uint8_t>& scratch) {
  size_t firstDropped = nextUnit(data, 0);
  while (firstDropped < data.size() && keeps(data, firstDropped)) {
    firstDropped = nextUnit(data, pastStartCode(data, firstDropped));
  }
  if (firstDropped >= data.size()) return data;

  scratch.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(firstDropped));
  for (size_t at = firstDropped; at < data.size();) {
    const size_t next = nextUnit(data, pastStartCode(data, at));
    if (keeps(data, at)) {
      scratch.insert(scratch.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(next));
    }
    at = next;
  }
  return scratch;
}

}  // namespace openh264
