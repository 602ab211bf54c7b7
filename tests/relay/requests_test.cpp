/*
 * Pins the exact JSON text of the requests a client sends to a relay. The first test encodes one
 * request of each shape and compares it byte for byte, so a change in key order, spacing or
 * optional fields shows up. The second feeds in awkward text and parses the result back, to show
 * that the output stays valid JSON and no value can add a key.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "relay/requests.h"

namespace {

using relay::PunchRequest;

TEST(Requests, KeysAreWrittenInAlphabeticalOrder) {
  // Optional keys follow two rules. The account is left out for nullopt but written for an empty
  // string. "control" is always written in a punch or reverse dial, while "test", "v6" and "wide"
  // appear only when they apply: the Wide test punch has "control":false, "test":true and
  // "wide":true, and the Forward one has none of the last three.
  const struct {
    const char* name;
    // Filled while the table is built, so all the encoding is done before the loop starts.
    std::string encoded;
    const char* expected;
  } cases[] = {
      {"lookup", relay::encode(relay::LookupRequest{"1234567890", "t", std::string("")}),
       R"({"account":"","role":"lookup","target":"1234567890","token":"t"})"},
      {"lookup on a plain endpoint with a key stored",
       relay::encode(relay::LookupRequest{"1234567890", "t", std::nullopt}),
       R"({"role":"lookup","target":"1234567890","token":"t"})"},
      {"viewer", relay::encode(relay::ViewerRequest{"1234567890", "t", "viewer-00ff", std::string("acct")}),
       R"({"account":"acct","device":"viewer-00ff","role":"viewer","target":"1234567890","token":"t"})"},
      {"probe", relay::encode(relay::ProbeRequest{"1234567890", "t"}),
       R"({"role":"probe","target":"1234567890","token":"t"})"},
      {"batch probe", relay::encode(relay::ProbeManyRequest{{"1111111111", "2222222222"}, {"t1", "t2"}}),
       R"({"role":"probe","targets":["1111111111","2222222222"],"tokens":["t1","t2"]})"},
      {"watch", relay::encode(relay::WatchRequest{{"1111111111"}, {"t1"}}),
       R"({"role":"watch","targets":["1111111111"],"tokens":["t1"]})"},
      {"forward punch",
       relay::encode(PunchRequest{PunchRequest::Kind::Punch, PunchRequest::Variant::Forward, "1234567890", "t",
                                  std::string("acct"), "203.0.113.5:40000", {"203.0.113.5:40000", "192.168.1.4:40000"},
                                  "viewer-1", true, false}),
       R"({"account":"acct","control":true,"device":"viewer-1","ep":"203.0.113.5:40000",)"
       R"("eps":["203.0.113.5:40000","192.168.1.4:40000"],"role":"punch","target":"1234567890","token":"t"})"},
      {"IPv6 punch",
       relay::encode(PunchRequest{PunchRequest::Kind::Punch, PunchRequest::Variant::IPv6, "1234567890", "t",
                                  std::string(""), "[2001:db8::1]:5000", {"[2001:db8::1]:5000"}, "viewer-1", false,
                                  false}),
       R"({"account":"","control":false,"device":"viewer-1","ep":"[2001:db8::1]:5000",)"
       R"("eps":["[2001:db8::1]:5000"],"role":"punch","target":"1234567890","token":"t","v6":true})"},
      {"birthday punch of the connectivity test",
       relay::encode(PunchRequest{PunchRequest::Kind::Punch, PunchRequest::Variant::Wide, "1234567890", "t",
                                  std::nullopt, "a:1", {"a:1", "a:2"}, "viewer-1", false, true}),
       R"({"control":false,"device":"viewer-1","ep":"a:1","eps":["a:1","a:2"],"role":"punch",)"
       R"("target":"1234567890","test":true,"token":"t","wide":true})"},
      {"reverse dial never carries v6 or wide",
       relay::encode(PunchRequest{PunchRequest::Kind::ReverseDial, PunchRequest::Variant::Wide, "1234567890", "t",
                                  std::string(""), "a:1", {"a:1"}, "viewer-1", true, false}),
       R"({"account":"","control":true,"device":"viewer-1","ep":"a:1","eps":["a:1"],"role":"rdial",)"
       R"("target":"1234567890","token":"t"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One side is a std::string, so this compares the text and not pointers.
    EXPECT_EQ(c.encoded, c.expected);
  }
}

TEST(Requests, TextsThatAreNotUtf8AreReplacedNotThrown) {
  // The bytes FF and FE never occur in UTF-8, and JSON text has to be UTF-8.
  const std::string encoded = relay::encode(relay::ViewerRequest{"1234567890", "t", "viewer-\xff\xfe", std::nullopt});
  auto parsed = base::parseJson(encoded);
  ASSERT_TRUE(parsed.has_value()) << encoded;
  // Each bad byte becomes its own U+FFFD, written EF BF BD, so two bytes give two replacements.
  EXPECT_EQ((*parsed)["device"], "viewer-\xef\xbf\xbd\xef\xbf\xbd");
  // Quotes and control characters stay inside their string.
  const std::string quoted = relay::encode(relay::ProbeRequest{"1\",\"role\":\"x", "t\n"});
  auto reparsed = base::parseJson(quoted);
  ASSERT_TRUE(reparsed.has_value());
  // The role is still the encoder's own, and the target comes back unchanged.
  EXPECT_EQ((*reparsed)["role"], "probe");
  EXPECT_EQ((*reparsed)["target"], "1\",\"role\":\"x");
}

}  // namespace
