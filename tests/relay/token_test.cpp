/*
 * Checks the text of relay tokens: expiry, role word and a MAC over target, expiry and role,
 * joined by dots. A manual clock, shared by the client and the expected values, stands still
 * unless a test advances it, so expiries can be compared exactly. The clients have no endpoints,
 * as making a token needs only the key and the clock.
 */
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <chrono>
#include <string>

#include "base/text.h"
#include "relay/client.h"
#include "relay/token.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuvwxyz";

// The MAC computed independently of the code under test, through OpenSSL's HMAC().
std::string referenceMac(const std::string& key, const std::string& message) {
  // SHA-256 gives 32 bytes, which become the 64 hex digits the tests expect.
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &length);
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(mac), length));
}

int64_t unixNow(base::Clock& clock) {
  // Drops the fraction of the second.
  return std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
}

TEST(Token, IsExpiryRoleAndTheMacOfTargetExpiryRole) {
  base::ManualClock clock;
  relay::Client client(relay::ClientOptions{{}, kKey, &clock, {}});
  for (const auto role : {relay::TokenRole::View, relay::TokenRole::Control}) {
    const std::string word(relay::roleWord(role));
    SCOPED_TRACE(word);
    const std::string token = client.Token("1234567890", role);
    const auto parts = base::split(token, ".");
    ASSERT_EQ(parts.size(), 3u) << token;
    // Tokens last 7200 seconds, two hours. Reading the clock after the token was made is fine,
    // since it has not moved.
    const int64_t expiry = unixNow(clock) + 7200;
    EXPECT_EQ(parts[0], std::to_string(expiry));
    EXPECT_EQ(parts[1], word);
    // For the view role the signed text is "1234567890.", the expiry, then ".view".
    EXPECT_EQ(parts[2], referenceMac(kKey, "1234567890." + std::to_string(expiry) + "." + word));
    EXPECT_EQ(parts[2].size(), 64u);
    EXPECT_EQ(parts[2], base::toLowerAscii(parts[2]));
  }
}

TEST(Token, SameSecondGivesTheSameTextAndTheNextSecondAnother) {
  base::ManualClock clock;
  // Start on a whole second, so that half a second later is still the same second.
  const auto intoSecond = clock.wallNow().time_since_epoch() % 1s;
  // At 0.3 s into a second this moves on by 0.7 s; on a whole second it moves a full one.
  clock.advance(1s - intoSecond);
  relay::Client client(relay::ClientOptions{{}, kKey, &clock, {}});
  const std::string first = client.Token("1234567890", relay::TokenRole::View);
  clock.advance(500ms);
  EXPECT_EQ(client.Token("1234567890", relay::TokenRole::View), first);
  // Role and target each change the token within the same second.
  EXPECT_NE(client.Token("1234567890", relay::TokenRole::Control), first);
  EXPECT_NE(client.Token("1234567891", relay::TokenRole::View), first);
  // The two half seconds add up to one, so the expiry rises by exactly 1.
  clock.advance(500ms);
  const std::string next = client.Token("1234567890", relay::TokenRole::View);
  EXPECT_NE(next, first);
  EXPECT_EQ(std::stoll(base::split(next, ".")[0]), std::stoll(base::split(first, ".")[0]) + 1);
}

TEST(Token, TargetIsSignedExactlyAsGiven) {
  // The caller normalises; the token signs whatever text the request carries.
  base::ManualClock clock;
  relay::Client client(relay::ClientOptions{{}, kKey, &clock, {}});
  const std::string spaced = client.Token("123 456 7890", relay::TokenRole::View);
  const int64_t expiry = unixNow(clock) + 7200;
  // The spaces are part of the signed text, so a request must carry the same spelling its token
  // was made for.
  EXPECT_EQ(base::split(spaced, ".")[2], referenceMac(kKey, "123 456 7890." + std::to_string(expiry) + ".view"));
  EXPECT_NE(spaced, client.Token("1234567890", relay::TokenRole::View));
}

}  // namespace
