// The session link's keepalive against the fake host over loopback: a quiet host is probed and
// stays, a stalled host (connection open, nothing sent, nothing answered) is given up as a drop,
// and a host that keeps talking is never probed. Over an in-memory pipe, a host whose answer is
// noted before the probe's write returns stays too. The keepalive's times are shortened; the
// clock is real.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "fakehost/host_messages.h"
#include "support/link_dial.h"
#include "vtransport/memory_pipe.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

constexpr auto kWait = 10s;

bool unansweredPing(const fakehost::LogEntry& e) { return e.event == "ping" && e.detail == "unanswered"; }
bool answeredPing(const fakehost::LogEntry& e) { return e.event == "ping" && e.detail == "answered"; }

class LinkKeepalive : public ::testing::Test {
 protected:
  // A keyed link to a new fake host, accepted and reading, with these keepalive times.
  void open(keepaliveTimes times) {
    fakehost::Options options;
    options.key = "246810";
    auto host = fakehost::FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    host_ = std::move(*host);
    clientOptions linkOptions;
    linkOptions.keepalive = times;
    linkOptions.quiet = [](std::string_view) {};
    auto link = testsupport::dialFakeHost(*host_, linkOptions);
    ASSERT_TRUE(link) << link.error().text();
    link_ = *link;
    ASSERT_TRUE(link_->handshakeE2E("246810"));
    linkCallbacks callbacks;
    callbacks.onCtrl = [this](const wire::Msg& msg) { (void)received_.tryPush(msg); };
    callbacks.onClose = [this](const base::Error& error) {
      closedAt_ = std::chrono::steady_clock::now();
      (void)closed_.tryPush(error);
    };
    link_->setCallbacks(callbacks);
    reader_ = std::thread([link = link_] { link->run(); });
    wire::Msg info;
    info.Kind = "viewerinfo";
    ASSERT_TRUE(link_->sendCtrl(info));
    auto consent = received_.popFor(kWait);
    ASSERT_TRUE(consent);
    ASSERT_EQ(consent->State, "accepted");
  }

  void TearDown() override {
    if (link_) link_->close();
    if (reader_.joinable()) reader_.join();
    if (host_) host_->stop();
  }

  std::unique_ptr<fakehost::FakeHost> host_;
  std::shared_ptr<client> link_;
  std::thread reader_;
  base::BoundedQueue<wire::Msg> received_{64};
  base::BoundedQueue<base::Error> closed_{1};
  std::chrono::steady_clock::time_point closedAt_;
};

TEST_F(LinkKeepalive, AQuietHostIsProbedAndTheLinkStays) {
  open({300ms, 1500ms});
  // Twice the drop time of silence from the host's side: each probe is answered.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(closed_.tryPop()) << "a host that answers is not given up";
  EXPECT_GE(host_->log().count(answeredPing), 2u);
}

TEST_F(LinkKeepalive, AStalledHostIsGivenUpAfterTheSilence) {
  open({300ms, 1500ms});
  auto session = host_->latestSession();
  ASSERT_TRUE(session);
  // Its last word, then nothing: the silence counts from this note.
  ASSERT_TRUE(session->sendCtrl(fakehost::noteMsg("last words")));
  ASSERT_TRUE(received_.popFor(kWait));
  const auto lastWord = std::chrono::steady_clock::now();
  session->stall();

  auto end = closed_.popFor(kWait);
  ASSERT_TRUE(end) << "the link was not given up";
  EXPECT_TRUE(end->is(kLinkSilent)) << end->text();
  EXPECT_EQ(end->text(), "link: nothing heard from the host for 1.5s");
  EXPECT_GE(closedAt_ - lastWord, 1500ms - 50ms);
  EXPECT_GE(host_->log().count(unansweredPing), 1u) << "it was asked before it was given up";
}

TEST_F(LinkKeepalive, AHostThatKeepsTalkingIsNeverProbed) {
  open({1s, 3s});
  auto session = host_->latestSession();
  ASSERT_TRUE(session);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(session->sendCtrl(fakehost::noteMsg("still here")));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(host_->log().count([](const fakehost::LogEntry& e) { return e.event == "ping"; }), 0u);
  EXPECT_FALSE(closed_.tryPop());
}

// A pipe end that can probe, standing for a host that answers every probe at once: the answer is
// heard before Probe() returns, as when the reading task takes the pong while the ping's write is
// still finishing.
class AnsweredAtOnce final : public vtransport::Transport, public vtransport::Prober {
 public:
  explicit AnsweredAtOnce(std::shared_ptr<vtransport::MemoryTransport> end) : end_(std::move(end)) {}

  base::Status Close() override { return end_->Close(); }
  base::Result<vtransport::Bytes> ReadMsg() override { return end_->ReadMsg(); }
  base::Status SetReadDeadline(base::net::Deadline deadline) override { return end_->SetReadDeadline(deadline); }
  base::Status WriteMsg(std::span<const uint8_t> message) override { return end_->WriteMsg(message); }

  base::Status Probe(base::Duration) override {
    probes_.fetch_add(1);
    heard_();
    return {};
  }
  void SetHeard(std::function<void()> heard) override { heard_ = std::move(heard); }
  int probes() const { return probes_.load(); }

 private:
  std::shared_ptr<vtransport::MemoryTransport> end_;
  std::function<void()> heard_;
  std::atomic<int> probes_{0};
};

TEST(LinkKeepaliveAnswers, AnAnswerHeardWhileTheProbeIsWrittenKeepsTheLinkAndTheProbing) {
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  auto transport = std::make_shared<AnsweredAtOnce>(viewerEnd);
  clientOptions options;
  options.keepalive = {100ms, 400ms};
  options.quiet = [](std::string_view) {};
  auto link = client::make(transport, options);
  base::BoundedQueue<base::Error> closed{1};
  linkCallbacks callbacks;
  callbacks.onClose = [&closed](const base::Error& error) { (void)closed.tryPush(error); };
  link->setCallbacks(callbacks);
  std::thread reader([link] { link->run(); });

  // Three times the drop time of silence but for the answers: every quiet stretch is probed anew.
  auto end = closed.popFor(1200ms);
  link->close();
  reader.join();
  EXPECT_FALSE(end) << "a host that answered was given up: " << end->text();
  EXPECT_GE(transport->probes(), 5) << "each answer starts a new wait for the next probe";
}

}  // namespace
}  // namespace viewerapp
