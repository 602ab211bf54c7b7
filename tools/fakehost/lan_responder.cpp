/*
 * Answers LAN discovery probes from a thread of its own. start binds the socket and launches
 * serve, which turns each configured answer kind into datagrams through lanAnswerDatagrams and
 * sends them back to the prober. stop closes the socket to end that loop, then joins the thread.
 */
#include "fakehost/lan_responder.h"

#include <array>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace fakehost {

namespace {

constexpr std::string_view kProbe = "QVR1?";
constexpr std::string_view kMagic = "QVR1!";

std::string answer(const nlohmann::json& object) { return std::string(kMagic) + object.dump(); }

}  // namespace

// One unknown word fails the whole list. Order and repeats are kept, so "good,good" answers each
// probe twice.
base::Result<std::vector<LanAnswer>> parseLanAnswers(const std::string& text) {
  std::vector<LanAnswer> out;
  for (const std::string& word : base::split(text, ",")) {
    if (word == "good") out.push_back(LanAnswer::Good);
    else if (word == "lying-ip") out.push_back(LanAnswer::LyingIP);
    else if (word == "no-id") out.push_back(LanAnswer::NoID);
    else if (word == "bare") out.push_back(LanAnswer::Bare);
    else if (word == "bad-json") out.push_back(LanAnswer::BadJSON);
    else if (word == "wrong-type") out.push_back(LanAnswer::WrongType);
    else if (word == "oversize") out.push_back(LanAnswer::Oversize);
    else if (word == "dup-id") out.push_back(LanAnswer::DuplicateID);
    else return base::fail("fakehost: \"" + word + "\" is not a LAN answer");
  }
  return out;
}

std::vector<std::string> lanAnswerDatagrams(LanAnswer kind, const LanResponderOptions& o) {
  switch (kind) {
    case LanAnswer::Good:
      return {answer({{"id", o.id}, {"name", o.name}, {"port", o.port}, {"version", o.version}})};
    case LanAnswer::LyingIP:
      return {answer({{"id", kLiarID}, {"name", "liar"}, {"ip", kLiarClaimedIP}, {"port", o.port}})};
    case LanAnswer::NoID:
      return {answer({{"name", "nameless"}, {"port", o.port}})};
    case LanAnswer::Bare:
      return {std::string(kMagic)};
    case LanAnswer::BadJSON:
      return {std::string(kMagic) + "{\"id\":\"6000000006\",\"name\":"};
    case LanAnswer::WrongType:
      return {answer({{"id", kWrongTypeID}, {"name", "typo"}, {"port", "9150"}})};
    case LanAnswer::Oversize:
      // The name alone is 2,100 bytes, which puts the datagram past 2,048 whatever the rest of the
      // object adds.
      return {answer({{"id", kOversizeID}, {"name", std::string(2100, 'x')}})};
    case LanAnswer::DuplicateID:
      return {answer({{"id", kDuplicateID}, {"name", "dup first"}}),
              answer({{"id", kDuplicateID}, {"name", "dup second"}})};
  }
  return {};
}

base::Result<std::unique_ptr<LanResponder>> LanResponder::start(LanResponderOptions options) {
  auto socket = base::net::UdpSocket::bind(options.bind);
  if (!socket) return base::fail(socket.error());
  // Binding comes first, so a bind error reaches the caller before a thread exists. The thread's
  // raw pointer stays valid because the destructor joins it.
  std::unique_ptr<LanResponder> responder(new LanResponder(std::move(options), std::move(*socket)));
  responder->thread_ = std::thread([raw = responder.get()] { raw->serve(); });
  return responder;
}

LanResponder::LanResponder(LanResponderOptions options, std::unique_ptr<base::net::UdpSocket> socket)
    : options_(std::move(options)), socket_(std::move(socket)) {}

LanResponder::~LanResponder() { stop(); }

// Closing must precede the join: serve leaves its loop only when it finds the socket closed. The
// joinable test lets the destructor call this again after an explicit stop.
void LanResponder::stop() {
  (void)socket_->close();
  if (thread_.joinable()) thread_.join();
}

void LanResponder::serve() {
  std::array<uint8_t, 64> buffer{};
  for (;;) {
    auto datagram = socket_->recvFrom(buffer);
    if (!datagram) {
      // A receive error on a socket that is still open is skipped, so one failed receive does not
      // end the responder.
      if (socket_->isClosed()) return;
      continue;
    }
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), datagram->size);
    if (datagram->truncated || text != kProbe) continue;
    for (LanAnswer kind : options_.answers)
      for (const std::string& bytes : lanAnswerDatagrams(kind, options_)) (void)socket_->sendTo(bytes, datagram->from);
    // Counts probes, not datagrams: Good plus DuplicateID sends three datagrams and adds one.
    // Failed sends are ignored and still count.
    ++probes_;
  }
}

}  // namespace fakehost
