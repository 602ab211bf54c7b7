#include "base/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace {

// OpenSSL's encoder as the oracle: the same alphabet and padding, written independently of ours.
std::string opensslText(const std::string& bytes) {
  std::vector<unsigned char> out(base::base64EncodedSize(bytes.size()) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Every length around the block of eight groups the decoder reads at once, and every byte value.
TEST(Base64Test, EncodesAsOpenSslAndDecodesBack) {
  std::vector<std::string> inputs;
  for (size_t size = 0; size <= 80; ++size) inputs.push_back(noise(size, static_cast<uint32_t>(size)));
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  inputs.push_back(every);
  inputs.push_back(noise(128 * 1024, 7));
  for (const std::string& bytes : inputs) {
    std::string text = "prefix:";
    base::base64EncodeAppend(text, bytes);
    ASSERT_EQ(text, "prefix:" + opensslText(bytes)) << bytes.size() << " bytes";
    std::string back = "old content";
    ASSERT_TRUE(base::base64DecodeTo(std::string_view(text).substr(7), back)) << bytes.size() << " bytes";
    EXPECT_EQ(back, bytes) << bytes.size() << " bytes";
  }
}

// The error names the first character that cannot be decoded, wherever it lies: in a block of
// eight groups, in the groups after the blocks, in the last group (with its padding rules), or
// a group cut short; and nothing is left in the output.
TEST(Base64Test, SaysWhereTheTextStopsBeingBase64) {
  const std::string good = base::base64Encode(noise(60, 3));  // 80 characters, no padding
  ASSERT_EQ(good.size(), 80u);
  auto with = [&](size_t at, char c) {
    std::string text = good;
    text[at] = c;
    return text;
  };
  const struct {
    std::string text;
    size_t at;
  } cases[] = {
      {with(0, '*'), 0},                 // the first block
      {with(33, '-'), 33},               // the second block
      {with(70, '\n'), 70},              // a group after the blocks
      {with(41, '='), 41},               // padding inside the text
      {with(77, '='), 77},               // padding at the third-last place
      {good.substr(0, 78) + "=A", 79},   // a character after the padding
      {good.substr(0, 77), 76},          // the last group cut short
      {good + "A", 80},
      {with(10, '\xC3') + "", 10},       // a byte beyond ASCII
      {with(20, '.') + "=", 20},         // the first fault wins over a short tail
      {"=AAA", 0},
      {"A===", 1},
  };
  for (const auto& c : cases) {
    std::string out = "old content";
    auto decoded = base::base64DecodeTo(c.text, out);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().text(), "base64: illegal data at input byte " + std::to_string(c.at)) << c.text;
    EXPECT_EQ(out, "") << c.text;
  }
  for (const char* padded : {"QQ==", "QUI=", "QUJD", ""}) {
    std::string out;
    EXPECT_TRUE(base::base64DecodeTo(padded, out)) << padded;
    EXPECT_EQ(base::base64Encode(out), padded);
  }
}

}  // namespace
