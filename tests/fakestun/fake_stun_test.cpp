// The fake STUN server's answers: a binding request is answered with the source as MAPPED-ADDRESS
// and XOR-MAPPED-ADDRESS, from the socket its CHANGE-REQUEST names; anything else gets nothing.
// One exchange over loopback shows the change of port on the wire.
#include "fakestun/fake_stun.h"

#include <gtest/gtest.h>

#include "base/net/deadline.h"

namespace fakestun {
namespace {

using base::net::Address;

std::vector<uint8_t> request(uint8_t changeFlags, bool withCookie = true) {
  std::vector<uint8_t> out = {0x00, 0x01, 0x00, 0x08};
  const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
  for (int i = 0; i < 4; ++i) out.push_back(withCookie ? cookie[i] : 0);
  for (int i = 0; i < 12; ++i) out.push_back(static_cast<uint8_t>(i + 1));
  const uint8_t change[8] = {0x00, 0x03, 0x00, 0x04, 0, 0, 0, changeFlags};
  out.insert(out.end(), change, change + 8);
  return out;
}

TEST(FakeStun, AnswersABindingRequestFromTheSocketItAsksFor) {
  const Address from = Address::parseIp("198.51.100.2", 40001).value();
  struct Case {
    uint8_t flags;
    int changes;
  };
  for (const Case& c : {Case{0x00, 0}, Case{0x02, 1}, Case{0x04, 2}, Case{0x06, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    const auto answer = answerTo(request(c.flags), from);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->changes, c.changes);
    const auto& bytes = answer->bytes;
    ASSERT_EQ(bytes.size(), 20u + 24u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 20, request(c.flags).begin() + 8)) << "transaction id";
    // MAPPED-ADDRESS in the clear: family 1, port 40001, 198.51.100.2.
    const std::vector<uint8_t> mapped = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x41, 198, 51, 100, 2};
    EXPECT_TRUE(std::equal(mapped.begin(), mapped.end(), bytes.begin() + 20));
    // XOR-MAPPED-ADDRESS: port ^ 0x2112, address ^ the cookie.
    EXPECT_EQ(bytes[32], 0x00);
    EXPECT_EQ(bytes[33], 0x20);
    EXPECT_EQ((bytes[38] << 8 | bytes[39]) ^ 0x2112, 40001);
    EXPECT_EQ(bytes[40] ^ 0x21, 198);
    EXPECT_EQ(bytes[43] ^ 0x42, 2);
  }
}

TEST(FakeStun, IgnoresWhatIsNoBindingRequest) {
  const Address from = Address::parseIp("198.51.100.2", 40001).value();
  auto wrongType = request(0);
  wrongType[1] = 0x11;
  auto badLength = request(0);
  badLength[3] = 0x20;
  const std::vector<std::vector<uint8_t>> cases = {{}, {0x00, 0x01}, wrongType, badLength};
  for (const auto& datagram : cases) EXPECT_FALSE(answerTo(datagram, from));
  // An old client without the magic cookie gets MAPPED-ADDRESS only.
  auto old = answerTo(request(0, false), from);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->bytes.size(), 20u + 12u);
}

TEST(FakeStun, ChangedPortAnswersComeFromTheNextPort) {
  auto stun = FakeStun::start({.primary = Address::parseIp("127.0.0.5").value(),
                               .alternate = Address::parseIp("127.0.0.6").value(),
                               .port = 0});
  ASSERT_FALSE(stun) << "the server wants a fixed pair of ports";
  for (uint16_t port = 34780; port < 34880; port += 2) {
    auto started = FakeStun::start({.primary = Address::parseIp("127.0.0.5").value(),
                                    .alternate = Address::parseIp("127.0.0.6").value(),
                                    .port = port});
    if (!started) continue;  // taken by someone else: try the next pair
    auto client = base::net::UdpSocket::bind(Address::parseIp("127.0.0.1").value());
    ASSERT_TRUE(client);
    ASSERT_TRUE((*client)->sendTo(request(0x06), (*started)->address()));
    std::vector<uint8_t> buffer(128);
    (*client)->setReadDeadline(base::net::deadlineAfter(std::chrono::seconds(5)));
    auto got = (*client)->recvFrom(buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->from, Address::parseIp("127.0.0.6", static_cast<uint16_t>(port + 1)).value());
    return;
  }
  FAIL() << "no free pair of ports";
}

}  // namespace
}  // namespace fakestun
