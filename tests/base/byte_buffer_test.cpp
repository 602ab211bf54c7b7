#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteBuffer, ResizeKeepsWhatWasWrittenAndReusesItsBlock) {
  base::ByteBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  buffer.resize(5);
  std::memcpy(buffer.data(), "hello", 5);
  const uint8_t* block = buffer.data();

  // Shrinking and growing back within the capacity keeps the block and the bytes before the cut.
  buffer.resize(2);
  buffer.resize(5);
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(std::memcmp(buffer.data(), "he", 2), 0);

  // Growing past the capacity moves the bytes kept into a block at least half again as large.
  buffer.resize(3);
  buffer.resize(100);
  EXPECT_EQ(std::memcmp(buffer.data(), "hel", 3), 0);
  EXPECT_GE(buffer.capacity(), 100u);
  const size_t capacity = buffer.capacity();
  buffer.resize(capacity + 1);
  EXPECT_GE(buffer.capacity(), capacity + capacity / 2);
  EXPECT_EQ(std::memcmp(buffer.data(), "hel", 3), 0);
  EXPECT_EQ(buffer.span().size(), capacity + 1);

  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), capacity + 1);  // clearing keeps the block for the next message
}

TEST(ByteBuffer, TrimGivesBackOnlyABlockLargerThanAsked) {
  base::ByteBuffer buffer;
  buffer.resize(1000);
  buffer.trim(1000);
  EXPECT_EQ(buffer.size(), 1000u);  // not larger: kept as it is
  buffer.trim(999);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
  buffer.resize(3);  // and it grows again from nothing
  EXPECT_EQ(buffer.size(), 3u);
}

}  // namespace
