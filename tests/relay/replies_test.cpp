/*
 * Checks the decoders that turn relay messages into typed answers. Decoding has two stages:
 * decodeReply accepts a JSON object with a text type, then a decoder for the expected kind reads
 * the fields from that reply. An empty optional means the message does not fit and should be
 * skipped, which the tests keep apart from valid answers such as false, an empty text or an empty
 * map.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "relay/replies.h"

namespace {

// Runs the first stage for the tests of the second. If the text is no reply, the failure is
// recorded and an empty Reply lets the test carry on.
relay::Reply reply(const std::string& text) {
  auto decoded = relay::decodeReply(text);
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded.value_or(relay::Reply{});
}

TEST(Replies, OnlyJsonObjectsWithATextTypeAreReplies) {
  const struct {
    const char* text;
    // nullopt marks a text that must be refused.
    std::optional<std::string> type;
  } cases[] = {
      {R"({"type":"candidates"})", "candidates"},
      {R"({"TYPE":"ready"})", "ready"},
      {R"({"Type":"Ready"})", "Ready"},  // the value is kept as it is: callers compare exactly
      {R"({"type":7})", std::nullopt},
      {R"({"kind":"ready"})", std::nullopt},
      {R"(["ready"])", std::nullopt},
      {R"("ready")", std::nullopt},
      {"{not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // decodeReply takes either text or a whole WebSocket message; the explicit string_view picks
    // the text form.
    auto decoded = relay::decodeReply(std::string_view(c.text));
    // Must stop the test on a mismatch, since the next line reads both optionals.
    ASSERT_EQ(decoded.has_value(), c.type.has_value());
    if (decoded) { EXPECT_EQ(decoded->type, *c.type); }
  }
  ws::Message binary{ws::kBinary, {'{', '}'}};
  EXPECT_FALSE(relay::decodeReply(binary).has_value());
  const std::string text = R"({"type":"busy"})";
  ws::Message textMessage{ws::kText, std::vector<uint8_t>(text.begin(), text.end())};
  EXPECT_EQ(relay::decodeReply(textMessage)->type, "busy");
}

TEST(Replies, CandidatesMatchKeysInAnyCase) {
  // Keys are matched whatever their case, while unknown ones such as "noise" are passed over,
  // however deeply nested.
  auto found = relay::decodeCandidates(reply(
      R"({"type":"candidates","Online":true,"REFLEXIVE":"203.0.113.5","Lan":["192.168.1.4","10.0.0.2"],)"
      R"("ip6":["2001:db8::5"],"Port":9150,"MAPPED":40000,"Nat":"cone","version":"3.0.35","SamePublic":true,)"
      R"("noise":{"deep":[1,2,3]}})"));
  ASSERT_TRUE(found.has_value());
  relay::Candidates expected;
  expected.Online = true;
  expected.Reflexive = "203.0.113.5";
  expected.LAN = {"192.168.1.4", "10.0.0.2"};
  expected.IP6 = {"2001:db8::5"};
  expected.Port = 9150;
  expected.Mapped = 40000;
  expected.Nat = "cone";
  expected.Version = "3.0.35";
  expected.SamePublic = true;
  EXPECT_EQ(*found, expected);

  auto offline = relay::decodeCandidates(reply(R"({"type":"candidates","online":false,"reason":"not-connected"})"));
  ASSERT_TRUE(offline.has_value());
  EXPECT_FALSE(offline->Online);
  EXPECT_EQ(offline->Reason, "not-connected");
}

TEST(Replies, CandidatesOfTheWrongShapeAreSkippedAndOddPortsReadAsNone) {
  // One field of the wrong type is enough to refuse the whole answer, even when nothing else is
  // wrong with it.
  const char* wrongShapes[] = {
      R"({"type":"candidates","online":"yes"})",
      R"({"type":"candidates","lan":"192.168.1.4"})",
      R"({"type":"candidates","lan":[1]})",
      R"({"type":"candidates","port":"9150"})",
      R"({"type":"candidates","port":9150.5})",
      R"({"type":"candidates","samepublic":1})",
      R"({"type":"candidates","reason":{}})",
  };
  for (const char* text : wrongShapes) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(relay::decodeCandidates(reply(text)).has_value());
  }
  auto odd = relay::decodeCandidates(
      reply(R"({"type":"candidates","online":true,"port":70000,"mapped":-1,"lan":[null,"10.0.0.2"],"nat":null})"));
  ASSERT_TRUE(odd.has_value());
  // 70000 is above the highest port, 65535, and -1 is below zero. Both read as 0, meaning no port,
  // and the rest of the answer is kept.
  EXPECT_EQ(odd->Port, 0);
  EXPECT_EQ(odd->Mapped, 0);
  // A null in the list becomes an empty text and keeps its place, so users of the list must expect
  // empty entries.
  EXPECT_EQ(odd->LAN, (std::vector<std::string>{"", "10.0.0.2"}));
  EXPECT_EQ(odd->Nat, "");
}

TEST(Replies, AddressListsAreCut) {
  std::string text = R"({"type":"candidates","online":true,"lan":[)";
  // Writes 50 entries more than the limit. The remainder keeps the last number between 0 and 249,
  // so the texts stay valid IPv4 addresses, with repeats.
  for (size_t i = 0; i < relay::kMaxListedAddresses + 50; ++i) text += (i ? ",\"10.0.0." : "\"10.0.0.") + std::to_string(i % 250) + "\"";
  text += "]}";
  auto found = relay::decodeCandidates(reply(text));
  ASSERT_TRUE(found.has_value());
  // Too long a list is shortened, not refused.
  EXPECT_EQ(found->LAN.size(), relay::kMaxListedAddresses);
}

TEST(Replies, ProbeAnswers) {
  EXPECT_EQ(relay::decodeProbeOnline(reply(R"({"type":"probe","online":true})")), true);
  EXPECT_EQ(relay::decodeProbeOnline(reply(R"({"type":"probe","ONLINE":true})")), true);
  // A missing "online" reads as false, but a text in its place gives no answer at all.
  EXPECT_EQ(relay::decodeProbeOnline(reply(R"({"type":"probe"})")), false);
  EXPECT_EQ(relay::decodeProbeOnline(reply(R"({"type":"probe","online":"true"})")), std::nullopt);

  using Map = std::map<std::string, bool>;
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":{"1111111111":true,"2222222222":false}})")),
            (Map{{"1111111111", true}, {"2222222222", false}}));
  // A null inside the map counts as false, whereas the number 1 in the last case refuses the whole
  // map.
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":{"1111111111":null}})")),
            (Map{{"1111111111", false}}));
  // An empty map is a real answer and must not be mistaken for nullopt, which sends the caller to
  // its fallback.
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":{}})")), Map{});
  // An older relay answers a batch with one bool: not a map, so the caller falls back.
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":false})")), std::nullopt);
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":null})")), std::nullopt);
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe"})")), std::nullopt);
  EXPECT_EQ(relay::decodeProbeMap(reply(R"({"type":"probe","online":{"1111111111":1}})")), std::nullopt);
}

TEST(Replies, PresenceOfOneIdOrOfTheWholeSet) {
  // With an id, "online" must be a bool about that one host.
  auto one = relay::decodePresence(reply(R"({"type":"presence","ID":"1111111111","online":true})"));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->id, "1111111111");
  EXPECT_TRUE(one->online);

  auto whole = relay::decodePresence(reply(R"({"type":"presence","online":{"1111111111":true,"2222222222":false}})"));
  ASSERT_TRUE(whole.has_value());
  // The empty id tells the caller to read the map instead of the single flag.
  EXPECT_EQ(whole->id, "");
  EXPECT_EQ(whole->whole, (std::map<std::string, bool>{{"1111111111", true}, {"2222222222", false}}));

  // The id decides which shape "online" must have: a map beside an id is refused, and so is a bool
  // without one. A missing or null "online" and an id that is not text are refused as well.
  const char* skipped[] = {
      R"({"type":"presence","id":"1111111111","online":{"1111111111":true}})",
      R"({"type":"presence","id":"1111111111"})",
      R"({"type":"presence","online":true})",
      R"({"type":"presence","online":null})",
      R"({"type":"presence","id":5,"online":true})",
  };
  for (const char* text : skipped) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(relay::decodePresence(reply(text)).has_value());
  }
  // An empty id counts as none: the whole set is expected.
  auto emptyId = relay::decodePresence(reply(R"({"type":"presence","id":"","online":{"1111111111":false}})"));
  ASSERT_TRUE(emptyId.has_value());
  EXPECT_EQ(emptyId->whole.size(), 1u);
}

TEST(Replies, ErrorAndPunchAnswer) {
  // An error without a message is still an error, with empty text; a message of the wrong type is
  // not accepted.
  EXPECT_EQ(relay::decodeErrorMessage(reply(R"({"type":"error","Message":"bad token"})")), "bad token");
  EXPECT_EQ(relay::decodeErrorMessage(reply(R"({"type":"error"})")), "");
  EXPECT_EQ(relay::decodeErrorMessage(reply(R"({"type":"error","message":3})")), std::nullopt);

  auto answer = relay::decodePunchAnswer(reply(R"({"type":"punch-ans","EP":"203.0.113.5:4000","Eps":["a:1","b:2"]})"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ep, "203.0.113.5:4000");
  EXPECT_EQ(answer->eps, (std::vector<std::string>{"a:1", "b:2"}));
  // A single text where the list belongs refuses the answer; it is not taken as a list of one.
  EXPECT_FALSE(relay::decodePunchAnswer(reply(R"({"type":"punch-ans","eps":"a:1"})")).has_value());
}

}  // namespace
