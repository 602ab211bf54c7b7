/*
 * Feeds a meter frame sizes at made-up times, so nothing sleeps, and checks when Note reports and
 * which rates it gives. The first frame opens a window, and the first one at least a second later
 * closes it and is counted in it.
 */
#include "livestats/meter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Meter, ThirtyFramesInOneSecond) {
  livestats::Meter meter;
  const base::SteadyTime start{};
  // Frame 28 comes at 28/29 s, just inside the window. The 30th frame at 1 s closes it: 30 * 5000
  // B * 8 / 1000 = 1200 kbps.
  for (int i = 0; i < 29; ++i) {
    const auto report = meter.Note(5000, start + std::chrono::nanoseconds(1s) * i / 29);
    EXPECT_FALSE(report.reported) << "frame " << i;
  }
  const auto report = meter.Note(5000, start + 1s);
  ASSERT_TRUE(report.reported);
  EXPECT_EQ(report.kbps, 1200);
  EXPECT_EQ(report.fps, 30);
}

TEST(Meter, SlowFramesRoundHalfUpAndSpreadBytes) {
  livestats::Meter meter;
  const base::SteadyTime start = base::SteadyTime{} + 100s;
  EXPECT_FALSE(meter.Note(10'000, start).reported) << "a first frame never reports";
  const auto report = meter.Note(15'000, start + 2500ms);
  ASSERT_TRUE(report.reported);
  EXPECT_EQ(report.fps, 1);     // 2 / 2.5 = 0.8, rounded
  EXPECT_EQ(report.kbps, 80);   // 25,000 B * 8 / 1000 / 2.5 s
}

TEST(Meter, NewWindowStartsEmptyAtTheClosingFrame) {
  livestats::Meter meter;
  const base::SteadyTime start{};
  meter.Note(1000, start);
  ASSERT_TRUE(meter.Note(1000, start + 1s).reported);
  EXPECT_FALSE(meter.Note(1000, start + 1500ms).reported);
  const auto report = meter.Note(1000, start + 2s);
  ASSERT_TRUE(report.reported);
  // The frame at 1 s belongs to the first window; counted again here it would give 3 fps and 24
  // kbps.
  EXPECT_EQ(report.fps, 2);  // two frames in the second window of 1 s
  EXPECT_EQ(report.kbps, 16);
}

TEST(Meter, ResetForgetsTheWindow) {
  livestats::Meter meter;
  const base::SteadyTime start{};
  meter.Note(1000, start);
  meter.Reset();
  EXPECT_FALSE(meter.Note(1000, start + 5s).reported) << "after Reset the next frame opens a new window";
}

}  // namespace
