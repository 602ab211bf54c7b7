#include "wingeom/geometry.h"

#include <gtest/gtest.h>

#include "wingeom/print.h"

namespace {

using wingeom::Geometry;
using wingeom::Rect;
using wingeom::Records;

TEST(GeometryFile, WritesTheExactText) {
  Records records;
  records["viewer"] = Geometry{.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "windowed"};
  // Zero fields and an empty mode are left out; w and h always stay; names come out sorted.
  records["b-second"] = Geometry{.W = 800, .H = 0, .X = 0, .Y = -20, .PW = 0, .PH = 600};
  records["A-first"] = Geometry{};
  const std::string expected =
      "{\n"
      "  \"A-first\": {\n"
      "    \"w\": 0,\n"
      "    \"h\": 0\n"
      "  },\n"
      "  \"b-second\": {\n"
      "    \"w\": 800,\n"
      "    \"h\": 0,\n"
      "    \"y\": -20,\n"
      "    \"ph\": 600\n"
      "  },\n"
      "  \"viewer\": {\n"
      "    \"w\": 1040,\n"
      "    \"h\": 680,\n"
      "    \"x\": 212,\n"
      "    \"y\": 96,\n"
      "    \"pw\": 1040,\n"
      "    \"ph\": 708,\n"
      "    \"mode\": \"windowed\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(wingeom::encodeRecords(records), expected);
  EXPECT_EQ(wingeom::encodeRecords({}), "{}");
  EXPECT_EQ(wingeom::decodeRecords(expected), records) << "what is written reads back the same";
}

TEST(GeometryFile, ReadsLeniently) {
  struct Case {
    const char* text;
    Records want;
  };
  const Case cases[] = {
      {"null", {}},
      {"[1, 2]", {}},
      {"", {}},
      {"{\"viewer\": {\"w\": 1040", {}},  // cut short
      {"\"viewer\"", {}},
      // A field of the wrong type stays 0; the others are read.
      {R"({"viewer": {"w": "1040", "h": 680, "x": 1.5, "y": null, "pw": true, "ph": 700, "mode": 3}})",
       {{"viewer", Geometry{.H = 680, .PH = 700}}}},
      // A record that is not an object is a zero record; keys match in any letter case.
      {R"({"odd": 7, "viewer": {"W": 900, "H": 600, "Mode": "maximized"}})",
       {{"odd", Geometry{}}, {"viewer", Geometry{.W = 900, .H = 600, .Mode = "maximized"}}}},
      // Numbers beyond 64 bits are of the wrong type too.
      {R"({"viewer": {"w": 99999999999999999999, "h": 700}})", {{"viewer", Geometry{.H = 700}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(wingeom::decodeRecords(c.text), c.want) << c.text;
}

TEST(Geometry, ValidBoundsAreInclusive) {
  struct Case {
    int64_t w, h;
    bool valid;
  };
  const Case cases[] = {
      {320, 240, true},   {12000, 8000, true}, {319, 240, false}, {12001, 240, false},
      {320, 239, false},  {320, 8001, false},  {1040, 680, true}, {0, 0, false},
      {-1040, 680, false},
  };
  for (const Case& c : cases) EXPECT_EQ((Geometry{.W = c.w, .H = c.h}.Valid()), c.valid) << c.w << "x" << c.h;
}

TEST(Geometry, PlacedAndFrame) {
  const Geometry g{.W = 1040, .H = 680, .X = -212, .Y = 96, .PW = 1040, .PH = 708};
  EXPECT_TRUE(g.Placed());
  EXPECT_EQ(g.Frame(), (Rect{-212, 96, 828, 804}));
  EXPECT_FALSE((Geometry{.PW = 1040}.Placed()));
  EXPECT_FALSE((Geometry{.PW = 1040, .PH = -3}.Placed()));
  // Values from a file beyond 32 bits are held at the limits instead of overflowing.
  const Geometry huge{.X = INT64_MAX - 5, .Y = INT64_MIN + 5, .PW = INT64_MAX, .PH = INT64_MAX};
  EXPECT_EQ(huge.Frame(), (Rect{INT32_MAX, INT32_MIN, INT32_MAX, -1}));
  EXPECT_TRUE(huge.Frame().empty());
}

TEST(Rect, CornersAreOrdered) {
  EXPECT_EQ(Rect::fromCorners(300, 400, 100, 50), (Rect{100, 50, 300, 400}));
  EXPECT_EQ(Rect::ofSize(10, 20, -5, 30), (Rect{5, 20, 10, 50}));
  EXPECT_TRUE((Rect{10, 10, 10, 20}.empty()));
  EXPECT_TRUE((Rect{INT32_MIN, 0, INT32_MAX, 1}.width() > 0)) << "widths do not overflow";
}

}  // namespace
