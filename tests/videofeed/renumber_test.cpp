/*
 * Encodes test pictures to H.264, rewrites the SPS and PPS ids in the resulting bytes, and decodes
 * them to show that the pictures stay the same. One decoder handles a whole list of units in
 * order, so parameter sets from an earlier unit can serve later ones. The last case gives single
 * units to the renumbering, including ones it must refuse.
 */
#include "videofeed/renumber.h"

#include <gtest/gtest.h>

#include <vector>

#include "openh264/decoder.h"
#include "videofeed/h264_feed.h"

namespace {

using videofeed::Bytes;

constexpr int32_t kWidth = 48, kHeight = 32;

// One feed encodes the whole run, so later frames may depend on earlier ones. A frame that fails
// is reported and left out, which is why callers check the size before they index.
std::vector<videofeed::EncodedFrame> encodeFrames(int count) {
  videofeed::H264Feed feed(kWidth, kHeight);
  EXPECT_TRUE(feed.ok());
  std::vector<videofeed::EncodedFrame> frames;
  for (int i = 0; i < count; ++i) {
    auto frame = feed.encode(videofeed::testPattern(kWidth, kHeight, i));
    EXPECT_TRUE(frame) << "frame " << i;
    if (frame) frames.push_back(std::move(*frame));
  }
  return frames;
}

// The pictures one new decoder makes of the units, in order; an empty picture where it made none.
std::vector<Bytes> decodeAll(const std::vector<Bytes>& units) {
  auto decoder = openh264::NewDecoder();
  EXPECT_TRUE(decoder);
  std::vector<Bytes> pictures;
  if (!decoder) return pictures;
  for (const Bytes& unit : units) {
    auto picture = (*decoder)->Decode(unit);
    EXPECT_TRUE(picture);
    // A unit can decode without error and still give no picture. The empty entry keeps pictures[i]
    // in line with units[i].
    if (!picture || *picture == nullptr) {
      pictures.emplace_back();
      continue;
    }
    const uint8_t* data = (*picture)->data();
    pictures.emplace_back(data, data + (*picture)->byteSize());
  }
  return pictures;
}

TEST(RenumberTest, RenumberedStreamsDecodeToTheSamePictures) {
  const auto frames = encodeFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  std::vector<Bytes> original;
  for (const auto& frame : frames) original.push_back(frame.whole);
  const auto expected = decodeAll(original);
  ASSERT_EQ(expected.size(), 3u);
  // Four bytes per pixel: 48 * 32 * 4 = 6144.
  for (const Bytes& picture : expected) ASSERT_EQ(picture.size(), size_t{kWidth} * kHeight * 4);

  struct Ids {
    uint32_t sps, pps;
  };
  // H.264 writes these ids with variable length: 0 takes 1 bit, 7 takes 7, 128 takes 15 and 255
  // takes 17. New ids therefore shift the bits after them, and the escape bytes may move. 31 and
  // 255 are the largest ids accepted.
  for (const Ids ids : {Ids{0, 0}, Ids{3, 7}, Ids{31, 255}, Ids{1, 128}}) {
    std::vector<Bytes> renumbered;
    for (const Bytes& unit : original) {
      auto stream = videofeed::renumberStream(unit, ids.sps, ids.pps);
      ASSERT_TRUE(stream) << "sps " << ids.sps << " pps " << ids.pps;
      renumbered.push_back(std::move(*stream));
    }
    EXPECT_EQ(decodeAll(renumbered), expected) << "sps " << ids.sps << " pps " << ids.pps;
    // Back to 0 and 0 gives the encoder's bytes again: the fields and the escaping are redone
    // exactly.
    for (size_t i = 0; i < renumbered.size(); ++i) {
      // The call returns an optional, and an empty one never equals the bytes, so a refusal fails
      // here as well.
      EXPECT_EQ(videofeed::renumberStream(renumbered[i], 0, 0), original[i])
          << "frame " << i << ", sps " << ids.sps << " pps " << ids.pps;
    }
  }
}

TEST(RenumberTest, SlicesReferToTheNewPictureParameterSet) {
  const auto frames = encodeFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(frames[0].keyFrame);
  // Slices and parameter sets are rewritten in separate calls, so neither may depend on having
  // seen the other.
  const auto slices = videofeed::renumberStream(frames[0].accessUnit, 3, 7);
  const auto parameterSets = videofeed::renumberStream(frames[0].parameterSets, 3, 7);
  ASSERT_TRUE(slices && parameterSets);

  // Under the encoder's own parameter sets (ids 0) the renumbered slices find no PPS 7.
  Bytes withOldSets = frames[0].parameterSets;
  withOldSets.insert(withOldSets.end(), slices->begin(), slices->end());
  Bytes withNewSets = *parameterSets;
  withNewSets.insert(withNewSets.end(), slices->begin(), slices->end());
  // The old sets must come first: the decoder is shared, and once it had stored PPS 7 the other
  // unit would decode too.
  const auto pictures = decodeAll({withOldSets, withNewSets});
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_TRUE(pictures[0].empty());
  EXPECT_EQ(pictures[1].size(), size_t{kWidth} * kHeight * 4);
}

TEST(RenumberTest, UnitsItCannotRenumber) {
  const auto frames = encodeFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  const auto units = videofeed::splitAnnexB(frames[0].parameterSets);
  ASSERT_FALSE(units.empty());
  // The cases below take the first parameter-set unit to be the SPS.
  const Bytes sps(units[0].begin(), units[0].end());
  const Bytes filler{0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0x80};  // type 12 passes through unchanged

  struct Case {
    const char* name;
    Bytes unit;
    uint32_t sps, pps;
    bool renumbered;
    bool unchanged;  // when renumbered: the same bytes come back
  };
  // The low five bits of the byte after the start code give the type: 0x67 is 7 (SPS), 0x65 is 5
  // (slice). The cut SPS ends before the level byte that precedes its id. In the all-zero slice no
  // 1 bit ever ends the first number's run of zeros, so nothing can be read. A PPS id of 256 is
  // refused even for an SPS.
  const Case cases[] = {
      {"sps id above 31", sps, 32, 0, false, false},
      {"pps id above 255", sps, 0, 256, false, false},
      {"no start code", Bytes{0x67, 0x42, 0xC0, 0x20}, 0, 0, false, false},
      {"start code only", Bytes{0, 0, 1}, 0, 0, false, false},
      {"sps cut before its id", Bytes{0, 0, 1, 0x67, 0x42, 0xC0}, 0, 0, false, false},
      {"all-zero slice", Bytes{0, 0, 1, 0x65, 0, 0, 0}, 0, 0, false, false},
      {"sps under its own id", sps, 0, 0, true, true},
      {"filler unit", filler, 5, 5, true, true},
  };
  for (const Case& c : cases) {
    const auto out = videofeed::renumberUnit(c.unit, c.sps, c.pps);
    EXPECT_EQ(out.has_value(), c.renumbered) << c.name;
    if (out && c.unchanged) {
      EXPECT_EQ(*out, c.unit) << c.name;
    }
  }
}

}  // namespace
