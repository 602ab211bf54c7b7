// videofeed::renumberStream: an H.264 stream under other parameter set ids, for the fuzz
// target's seeds and its rewind stream (which redefines every id). The ids are the first
// Exp-Golomb fields of their units, so a renumbered unit is the old one with those fields
// rewritten and every later bit copied; emulation prevention is undone and redone around it.
//
//   auto other = videofeed::renumberStream(frame.whole, 3, 7);  // SPS 3, PPS 7 referring to it
//
// Only what our encoder makes is handled: SPS, PPS and the slices of types 1 and 5 (CAVLC,
// no cabac_zero_words after the stop bit). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "videofeed/videofeed.h"

namespace videofeed {

inline constexpr uint32_t kMaxSpsId = 31;
inline constexpr uint32_t kMaxPpsId = 255;

// One Annex B unit (start code included) under new ids: an SPS becomes spsId; a PPS becomes
// ppsId and refers to spsId; a slice refers to ppsId. Other units come back unchanged. Nothing
// when an id is out of range or the unit's fields cannot be read.
std::optional<Bytes> renumberUnit(std::span<const uint8_t> unit, uint32_t spsId, uint32_t ppsId);

// Every unit of an Annex B stream renumbered the same way.
std::optional<Bytes> renumberStream(std::span<const uint8_t> stream, uint32_t spsId, uint32_t ppsId);

}  // namespace videofeed
