#include <gtest/gtest.h>

#include <string>

#include "relay/device_id.h"

namespace {

TEST(DeviceId, NormalizeAndRecognise) {
  const struct {
    const char* typed;
    const char* normalised;
    bool isId;
  } cases[] = {
      {"1234567890", "1234567890", true},
      {"123 456 7890", "1234567890", true},
      {"  123  456 7890 \t\n", "1234567890", true},
      {"\u00a0123 456 7890\u2003", "1234567890", true},  // Unicode blanks at the ends are trimmed
      {"123-456-7890", "123-456-7890", false},
      {"123456789", "123456789", false},
      {"12345678901", "12345678901", false},
      {"12345678\u0669", "12345678\u0669", false},  // ARABIC-INDIC DIGIT NINE is not an ASCII digit
      {"123456789\u0669", "123456789\u0669", false},
      {"123\t456 7890", "123\t4567890", false},      // only blanks inside are removed
      {"abcdefghij", "abcdefghij", false},
      {"", "", false},
      {"   ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(relay::NormalizeID(c.typed), c.normalised);
    EXPECT_EQ(relay::IsID(c.typed), c.isId);
  }
}

}  // namespace
