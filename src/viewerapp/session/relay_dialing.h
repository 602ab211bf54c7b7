// RelayDialing: the paths to a host named by its ten-digit device ID, which all go through the
// relay service. `connect` (connect.cpp) drives the order; this seam does the network work:
//
//   tryDirect     relay lookup, the shared-address note, then the race over the host's direct
//                 candidates; a link, or a refusal text (relayRefusalText) when the lookup failed
//                 or the host is offline, or neither (no candidate answered)
//   stickyDial    the peer-to-peer path that worked last time; connect waits 5 s for it
//   dialRelay     joins the host through the relay (waits for "ready")
//   startUpgrade  starts the relay-to-direct upgrade loop on a task for a session on the relay
//
// NoRelayDialing stands in until the relay client exists: every lookup fails as if the relay
// did not answer, so an ID target ends with the relay's refusal text and addresses still work.
// Implementations are called on the connect task without any App lock held.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/session/link_client.h"

namespace viewerapp {

class App;

struct directAttempt {
  std::shared_ptr<client> link;  // a keyed-to-be link with its path kind, or null
  std::string refusal;           // the text the user sees when the host cannot be reached
};

class RelayDialing {
 public:
  virtual ~RelayDialing() = default;

  virtual directAttempt tryDirect(App& app, const std::string& id, base::Duration raceLimit) = 0;
  // Null when the remembered path does not open. `status` receives progress texts.
  virtual std::shared_ptr<client> stickyDial(App& app, const std::string& id,
                                             const std::function<void(const std::string&)>& status) = 0;
  virtual base::Result<std::shared_ptr<client>> dialRelay(const std::string& id, const std::string& device,
                                                          bool control) = 0;
  virtual void startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                            const std::shared_ptr<client>& relayLink) = 0;
};

class NoRelayDialing final : public RelayDialing {
 public:
  directAttempt tryDirect(App& app, const std::string& id, base::Duration raceLimit) override;
  std::shared_ptr<client> stickyDial(App&, const std::string&, const std::function<void(const std::string&)>&) override {
    return nullptr;
  }
  base::Result<std::shared_ptr<client>> dialRelay(const std::string& id, const std::string& device,
                                                  bool control) override;
  void startUpgrade(const std::shared_ptr<App>&, const std::string&, const std::shared_ptr<client>&) override {}
};

}  // namespace viewerapp
