// The punch wire's packets: what counts as which, the reflector's answer, the nonce.
#include "punch/packets.h"

#include <gtest/gtest.h>

#include "punch/birthday_decision.h"

using base::net::Address;

namespace punch {
namespace {

// Pins the punch packets down to the byte: how they are built and told apart, how a reflector's
// answer is read, when two addresses count as one source, and where the nonce comes from. The two
// table tests pass their texts through this helper, which only views the bytes, so the text has to
// outlive the span.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PunchPackets, ClassifiesOnlyExactPackets) {
  // Eight different nonce bytes make the byte order visible: the highest goes first on the wire.
  // WIN is 13 bytes of text plus 8 of nonce, 21 in all; WINACK is 16 plus 8, 24.
  const std::string win = winPacket(0x0102030405060708ull);
  const std::string winAck = winAckPacket(0xfffffffffffffffeull);
  EXPECT_EQ(win, std::string("QVRPUNCH WIN \x01\x02\x03\x04\x05\x06\x07\x08", 21));
  EXPECT_EQ(winAck, std::string("QVRPUNCH WINACK \xff\xff\xff\xff\xff\xff\xff\xfe", 24));
  struct Case {
    const char* name;
    std::string bytes;
    Packet kind;
    uint64_t nonce;
  };
  // Neither length nor prefix is enough alone: the WIN prefix with 11 more bytes has WINACK's 24
  // but is still Other. Whatever is Other, SYN or ACK reports nonce 0.
  const Case cases[] = {
      {"SYN", "QVRPUNCH SYN", Packet::Syn, 0},
      {"ACK", "QVRPUNCH ACK", Packet::Ack, 0},
      {"SYN plus one byte", "QVRPUNCH SYN!", Packet::Other, 0},
      {"SYN less one byte", "QVRPUNCH SY", Packet::Other, 0},
      {"lower-case SYN", "qvrpunch syn", Packet::Other, 0},
      {"WIN", win, Packet::Win, 0x0102030405060708ull},
      {"WIN short", win.substr(0, 20), Packet::Other, 0},
      {"WIN long", win + "x", Packet::Other, 0},
      {"WINACK", winAck, Packet::WinAck, 0xfffffffffffffffeull},
      {"WINACK short", winAck.substr(0, 23), Packet::Other, 0},
      {"WINACK long", winAck + "x", Packet::Other, 0},
      {"WIN prefix at WINACK length", std::string("QVRPUNCH WIN ") + std::string(11, 'x'), Packet::Other, 0},
      {"probe", "QVRPUNCH?", Packet::Other, 0},
      {"empty", "", Packet::Other, 0},
      {"SYN padded past 512 bytes", std::string("QVRPUNCH SYN") + std::string(600, ' '), Packet::Other, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = classify(bytesOf(c.bytes));
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.nonce, c.nonce);
  }
}

TEST(PunchPackets, ReflectorAnswers) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;  // nullptr: not an answer; "" an answer that does not parse
  };
  // Blanks around the endpoint and a closing CR LF are trimmed. The prefix with nothing behind it
  // is no answer at all, whereas the prefix with unreadable text is an answer that holds an error.
  const Case cases[] = {
      {"IPv4 with CR LF", "QVRPUNCH 127.0.0.2:5000\r\n", "127.0.0.2:5000"},
      {"IPv6", "QVRPUNCH [::1]:5000", "[::1]:5000"},
      {"blanks", "QVRPUNCH \t 203.0.113.9:40001  ", "203.0.113.9:40001"},
      {"prefix only", "QVRPUNCH ", nullptr},
      {"no blank", "QVRPUNCH?", nullptr},
      {"another prefix", "XVRPUNCH 1.2.3.4:5", nullptr},
      {"nonsense", "QVRPUNCH nonsense", ""},
      {"name, not an IP", "QVRPUNCH localhost:80", ""},
      {"bad port", "QVRPUNCH 1.2.3.4:70000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two layers: the outer one says whether this is an answer, the inner one whether its endpoint
    // parsed.
    const auto got = parseReflectorAnswer(bytesOf(c.bytes));
    // Must come before the next test, which dereferences `expected`.
    if (c.expected == nullptr) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    if (*c.expected == '\0') {
      EXPECT_FALSE(*got);
      continue;
    }
    ASSERT_TRUE(*got) << got->error().text();
    EXPECT_EQ((*got)->toString(), c.expected);
  }
}

TEST(PunchPackets, MappedAndPlainAreTheSameSource) {
  const auto plain = Address::parse("127.0.0.4:9153").value();
  const auto mapped = Address::parse("[::ffff:127.0.0.4]:9153").value();
  EXPECT_TRUE(sameSource(plain, mapped));
  EXPECT_TRUE(sameSource(mapped, plain));
  // The port counts for sameSource but not for sameHost, which still matches below with port 1.
  EXPECT_FALSE(sameSource(plain, plain.withPort(9154)));
  EXPECT_TRUE(sameHost(plain, mapped.withPort(1)));
  EXPECT_FALSE(sameHost(plain, Address::parse("127.0.0.5:9153").value()));
  EXPECT_FALSE(sameSource(plain, Address()));
}

TEST(PunchPackets, NonceFromTheRandomSourceOrTheTime) {
  Options fixed;
  // The explicit count keeps the zero bytes inside the literal, which would otherwise end the
  // string after its first byte. The literal supplies the 8 bytes of one nonce, read highest
  // first, and the set top bit must survive.
  fixed.random = [](size_t count) -> base::Result<std::string> { return std::string("\x80\0\0\0\0\0\0\x05", count); };
  EXPECT_EQ(bdayTiebreak(fixed), 0x8000000000000005ull);

  Options failing;
  failing.random = [](size_t) -> base::Result<std::string> { return base::fail("no entropy"); };
  const auto nanos = [] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  // With no random bytes the nonce is the system clock in nanoseconds, so it must lie between two
  // readings taken around the call. This holds as long as the clock is not set back in between.
  const uint64_t before = nanos();
  const uint64_t nonce = bdayTiebreak(failing);
  const uint64_t after = nanos();
  EXPECT_GE(nonce, before);
  EXPECT_LE(nonce, after);
}

}  // namespace
}  // namespace punch
