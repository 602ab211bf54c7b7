// A viewer's session link to the fake host for the host's own tests: dialled and keyed as the
// viewer's direct dial does, its control messages and its end queued for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "support/link_dial.h"
#include "viewerapp/session/link_client.h"

namespace fakehost_testing {

inline constexpr auto kLinkWait = std::chrono::seconds(10);

struct LinkViewer {
  std::shared_ptr<viewerapp::client> link;
  base::BoundedQueue<wire::Msg> ctrl{64};
  base::BoundedQueue<base::Error> closed{1};
  std::thread reader;

  ~LinkViewer() {
    if (link) link->close();
    if (reader.joinable()) reader.join();
  }

  bool connect(fakehost::FakeHost& host, const std::string& key = base::build::kBuiltinE2EKey,
               const std::string& device = "viewer-test", bool control = true) {
    auto dialed = testsupport::dialFakeHost(host, {}, device, control);
    EXPECT_TRUE(dialed) << dialed.error().text();
    if (!dialed) return false;
    link = *dialed;
    auto keyed = link->handshakeE2E(key);
    EXPECT_TRUE(keyed) << keyed.error().text();
    if (!keyed) return false;
    start();
    return true;
  }
  void start() {
    viewerapp::linkCallbacks callbacks;
    callbacks.onCtrl = [this](const wire::Msg& msg) { ctrl.tryPush(msg); };
    callbacks.onClose = [this](const base::Error& error) { closed.tryPush(error); };
    link->setCallbacks(callbacks);
    reader = std::thread([l = link] { l->run(); });
  }
  // The state words of the next `count` consent messages.
  std::vector<std::string> consents(size_t count) {
    std::vector<std::string> states;
    while (states.size() < count) {
      auto msg = ctrl.popFor(kLinkWait);
      if (!msg) break;
      if (msg->Kind == "consent") states.push_back(msg->State);
    }
    return states;
  }
  // The next control message of that kind; the ones before it are passed over.
  std::optional<wire::Msg> next(const std::string& kind) {
    for (;;) {
      auto msg = ctrl.popFor(kLinkWait);
      if (!msg || msg->Kind == kind) return msg;
    }
  }
};

}  // namespace fakehost_testing
