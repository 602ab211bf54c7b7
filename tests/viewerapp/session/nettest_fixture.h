// Shared set-up of the connection test's tests: a session record whose test reaches a fake world
// (lookup answers, a fake reflector, the fake relay brokering punches to a fake host's punch side,
// fake hosts for the health probes) with every limit shortened; the open descriptors are counted
// with p2p_fixture.h's openDescriptors.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "base/json.h"
#include "fakehost/relay_attachment.h"
#include "fakereflector/fake_reflector.h"
#include "fakerelay/fake_relay.h"
#include "p2p_fixture.h"
#include "relay/requests.h"
#include "relay_fixture.h"

namespace viewerapp::testing_support {

// How the relay answers "punch" and "rdial", and how the host behind it punches.
enum class Broker {
  Answer,         // passed on: the host answers with its endpoint and sprays toward what we offered
  AnswerSilent,   // passed on: the host answers with its endpoint but never answers or sprays
  HostOffline,    // "host-offline"
  Ignore,         // reads the request and says nothing (until the viewer closes)
  DialBack,       // passed on: an "rdial" has the host spray toward what we offered; nothing is said
};

// The fake relay with a fake host attached whose punch side answers what the relay passes on.
// One world per mode: dropping it stops every punch the host still runs, so the descriptors
// counted after it are the viewer's own.
class PunchBroker {
 public:
  explicit PunchBroker(Broker mode) {
    auto endpoint = relay_.listen();
    EXPECT_TRUE(endpoint) << endpoint.error().text();
    client_ = relay_testing::relayClient({endpoint ? (*endpoint)->url() : "ws://127.0.0.1:1/ws"});
    auto started = fakehost::FakeHost::start({});
    EXPECT_TRUE(started) << started.error().text();
    if (!started || !endpoint) return;
    host_ = std::move(*started);
    fakehost::PunchOptions punches;
    punches.answerPunch = mode != Broker::AnswerSilent;
    punches.punchLimit = std::chrono::seconds(3);
    auto attached = fakehost::RelayAttachment::attach(*host_, (*endpoint)->url(), fakehost::relayInfo(*host_), {},
                                                      punches);
    EXPECT_TRUE(attached) << attached.error().text();
    if (attached) attached_ = std::move(*attached);
    switch (mode) {
      case Broker::Answer:
      case Broker::AnswerSilent:
      case Broker::DialBack: relay_.setPunchReply(fakerelay::PunchReply::Broker); break;
      case Broker::HostOffline: relay_.setPunchReply(fakerelay::PunchReply::HostOffline); break;
      case Broker::Ignore: relay_.setPunchReply(fakerelay::PunchReply::Silent); break;
    }
  }
  ~PunchBroker() {
    if (attached_) attached_->detach();
  }
  PunchBroker(const PunchBroker&) = delete;
  PunchBroker& operator=(const PunchBroker&) = delete;

  relay::Client& client() { return *client_; }
  // Every "punch" and "rdial" request the relay read, as JSON text.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (std::string& text : relay_.requests()) {
      const auto request = base::parseJson(text);
      if (!request || !request->is_object()) continue;
      const std::string role = request->value("role", "");
      if (role == relay::kRolePunch || role == relay::kRoleReverseDial) out.push_back(std::move(text));
    }
    return out;
  }

 private:
  fakerelay::FakeRelay relay_;
  std::unique_ptr<relay::Client> client_;
  std::unique_ptr<fakehost::FakeHost> host_;
  std::unique_ptr<fakehost::RelayAttachment> attached_;  // last: detached before the host goes
};

// Limits short enough for loopback, long enough for a loaded machine.
inline connTestLimits shortLimits() {
  connTestLimits limits;
  limits.healthProbe = std::chrono::seconds(3);
  limits.localReflector = std::chrono::seconds(2);
  limits.localNAT = std::chrono::seconds(2);
  limits.punchReflector = std::chrono::seconds(2);
  limits.punchMapping = std::chrono::milliseconds(200);
  limits.relayAnswer = std::chrono::seconds(3);
  limits.punch = std::chrono::seconds(3);
  limits.dialBack = std::chrono::seconds(2);
  limits.birthdayReflector = std::chrono::milliseconds(300);
  limits.birthdayPunch = std::chrono::seconds(3);
  return limits;
}

}  // namespace viewerapp::testing_support
