/*
 * Makes one token with relay::makeToken and checks that fakerelay::checkToken returns its role for
 * the right key, target and time, and nullopt for altered forms. The token is cut at its dots, and
 * most bad cases join the pieces again with one thing changed. The time of the check is an
 * argument, so expiry is tested without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fakerelay/token_check.h"
#include "relay/token.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuvwxyz";

TEST(TokenCheck, AcceptsOnlyAnUnexpiredTokenForTheTarget) {
  const auto now = std::chrono::system_clock::now();
  const std::string good = relay::makeToken(kKey, "1234567890", "control", now);
  const std::string expiry = good.substr(0, good.find('.'));
  const std::string mac = good.substr(good.rfind('.') + 1);
  // The token lives two hours: 7199 s later it passes, 7201 s later it does not. A 9 put before
  // the expiry only moves it later, so the MAC has to catch that. Forty nines exceed any 64-bit
  // integer and must be refused, not wrapped.
  const struct {
    const char* name;
    std::string token;
    std::string target;
    std::chrono::system_clock::time_point checkedAt;
    std::optional<std::string> role;
  } cases[] = {
      {"good", good, "1234567890", now, "control"},
      {"one second before expiry", good, "1234567890", now + 7199s, "control"},
      {"expired", good, "1234567890", now + 7201s, std::nullopt},
      {"other target", good, "1234567891", now, std::nullopt},
      {"role changed", expiry + ".view." + mac, "1234567890", now, std::nullopt},
      {"expiry changed", "9" + good, "1234567890", now, std::nullopt},
      {"other key", relay::makeToken("another-key", "1234567890", "control", now), "1234567890", now, std::nullopt},
      {"mac in capitals", expiry + ".control." + std::string(mac.size(), 'A'), "1234567890", now, std::nullopt},
      {"two parts", expiry + "." + mac, "1234567890", now, std::nullopt},
      {"empty", "", "1234567890", now, std::nullopt},
      {"expiry not digits", "-1.control." + mac, "1234567890", now, std::nullopt},
      {"huge expiry", std::string(40, '9') + ".control." + mac, "1234567890", now, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fakerelay::checkToken(kKey, c.target, c.token, c.checkedAt), c.role);
  }
}

}  // namespace
