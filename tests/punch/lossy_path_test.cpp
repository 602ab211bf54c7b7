// Two punched sessions, on 127.0.0.2 and 127.0.0.3, through the lossy UDP proxy: whole messages
// arrive once, in order and byte-exact, both ways at once. The soak holds a time bound that is
// generous for a loaded two-core machine.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <future>

#include "lossyudp/proxy.h"
#include "punch/session.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;

namespace punch {
namespace {

std::shared_ptr<UdpSocket> bindOn(const char* ip) {
  return std::shared_ptr<UdpSocket>(UdpSocket::bind(Address::parseIp(ip).value()).value());
}

std::vector<uint8_t> patterned(size_t size, uint64_t salt) {
  std::vector<uint8_t> out(size);
  uint64_t x = salt * 0x9e3779b97f4a7c15ull + 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// Side A of the proxy faces the session on 127.0.0.2 and sends from 127.0.0.3, side B the other
// way round, so each session sees its peer's IP as a punched session would.
struct LossyPair {
  explicit LossyPair(const lossyudp::ImpairmentConfig& config) {
    auto socketA = bindOn("127.0.0.2");
    auto socketB = bindOn("127.0.0.3");
    lossyudp::ImpairmentConfig back = config;
    back.seed = config.seed + 1;
    proxy = lossyudp::LossyProxy::start({.a = {.bind = Address::parseIp("127.0.0.3").value(), .peer = socketA->localAddress()},
                                         .b = {.bind = Address::parseIp("127.0.0.2").value(), .peer = socketB->localAddress()},
                                         .aToB = config,
                                         .bToA = back})
                .value();
    a = NewSession(socketA, proxy->addressA(), {.quiet = [](std::string_view) {}}).value();
    b = NewSession(socketB, proxy->addressB(), {.quiet = [](std::string_view) {}}).value();
  }
  ~LossyPair() {
    (void)a->Close();
    (void)b->Close();
  }
  std::unique_ptr<lossyudp::LossyProxy> proxy;
  std::shared_ptr<rudp::Conn> a;
  std::shared_ptr<rudp::Conn> b;
};

// SHA-256 over the messages with their lengths, so that moved boundaries would show.
struct Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Digest() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
  void add(const std::vector<uint8_t>& message) {
    const uint32_t length = static_cast<uint32_t>(message.size());
    EVP_DigestUpdate(context.get(), &length, sizeof length);
    EVP_DigestUpdate(context.get(), message.data(), message.size());
  }
  std::array<uint8_t, 32> done() {
    std::array<uint8_t, 32> out{};
    EVP_DigestFinal_ex(context.get(), out.data(), nullptr);
    return out;
  }
};

// Sends `count` messages whose sizes cycle through `sizes`, returns the digest of what was sent.
std::array<uint8_t, 32> sendAll(rudp::Conn& conn, const std::vector<size_t>& sizes, size_t count, uint64_t salt) {
  Digest digest;
  for (size_t i = 0; i < count; ++i) {
    auto message = patterned(sizes[i % sizes.size()], salt + i);
    digest.add(message);
    if (!conn.SendMessage(message)) break;
  }
  return digest.done();
}

std::array<uint8_t, 32> readAll(rudp::Conn& conn, const std::vector<size_t>& sizes, size_t count, size_t& read) {
  Digest digest;
  for (read = 0; read < count; ++read) {
    auto message = conn.ReadMessage();
    if (!message) break;
    if (message->size() != sizes[read % sizes.size()]) break;
    digest.add(*message);
  }
  return digest.done();
}

void exchange(LossyPair& pair, const std::vector<size_t>& sizes, size_t count, base::Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  (void)pair.a->SetReadDeadline(deadline);
  (void)pair.b->SetReadDeadline(deadline);
  auto sentByA = std::async(std::launch::async, [&] { return sendAll(*pair.a, sizes, count, 1); });
  auto sentByB = std::async(std::launch::async, [&] { return sendAll(*pair.b, sizes, count, 1'000'000); });
  size_t readByB = 0, readByA = 0;
  auto gotAtB = std::async(std::launch::async, [&] { return readAll(*pair.b, sizes, count, readByB); });
  const auto gotAtA = readAll(*pair.a, sizes, count, readByA);
  EXPECT_EQ(readByA, count);
  EXPECT_EQ(gotAtB.get(), sentByA.get());
  EXPECT_EQ(readByB, count);
  EXPECT_EQ(gotAtA, sentByB.get());
}

TEST(PunchLossyPath, MessagesFromEmptyToFourMebibytesArriveExact) {
  LossyPair pair({.loss = 0.03, .reorderDepth = 3, .reorder = 0.1, .duplicate = 0.02, .delay = 2ms, .jitter = 5ms, .seed = 11});
  exchange(pair, {0, 1, 1096, 1097, 65'536, 4 << 20, 0, 300}, 8, 120s);
  const auto stats = pair.proxy->stats(lossyudp::Side::A);
  EXPECT_GT(stats.lost, 0u);
  EXPECT_GT(stats.duplicated, 0u);
  EXPECT_GT(stats.reordered, 0u);
}

// 16 MiB each way at once, messages of 0 B to 256 KiB, 5 % loss, 2 % duplicates, reorder depth
// 3, 0-20 ms jitter.
TEST(PunchLossyPath, SoakSixteenMebibytesEachWay) {
  LossyPair pair({.loss = 0.05, .reorderDepth = 3, .reorder = 0.1, .duplicate = 0.02, .jitter = 20ms, .seed = 5});
  std::vector<size_t> sizes;
  size_t total = 0;
  for (size_t i = 0; total < (16u << 20); ++i) {
    sizes.push_back(i % 7 == 0 ? 0 : (i * 40'503) % (256 * 1024 + 1));
    total += sizes.back();
  }
  const auto start = std::chrono::steady_clock::now();
  exchange(pair, sizes, sizes.size(), 60s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

}  // namespace
}  // namespace punch
