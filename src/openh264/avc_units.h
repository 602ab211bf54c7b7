// openh264::avcUnits: an access unit as an AVC decoder reads it. H.264 decoders of the AVC
// profiles ignore the units of the SVC and MVC extensions (prefix 14, subset SPS 15, slice
// extensions 20 and 21), the reserved types (16–18, 22, 23) and the unspecified ones (0,
// 24–31). OpenH264 decodes SVC as well and acts on them: one stray prefix unit can stop it from
// giving any picture again, however good the stream after it. So those units never reach it.
//
//   std::vector<uint8_t> scratch;
//   const auto units = openh264::avcUnits(accessUnit, scratch);  // accessUnit itself when it
//                                                               // holds nothing to drop
//
// Units are found by their Annex B start codes (00 00 01 with the zero bytes before it); bytes
// before the first start code are kept.
// Pure function, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace openh264 {

// The access unit without the units an AVC decoder ignores: the data itself when there are
// none, else a copy without them in scratch (overwritten).
std::span<const uint8_t> avcUnits(std::span<const uint8_t> data, std::vector<uint8_t>& scratch);

}  // namespace openh264
