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
// RelayClientDialing is the program's: the relay client, the direct race and the relay join.
// The peer-to-peer paths (stickyDial) and the relay-to-direct upgrade (startUpgrade) do not
// exist yet; until they do, those two are hooks that do nothing: no remembered peer-to-peer
// path opens, and a session on the relay stays there.
// Implementations are called on the connect task without any App lock held. RelayClientDialing
// keeps no state of its own (its options are fixed), so any number of sessions may share one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "relay/candidates.h"
#include "viewerapp/session/dial.h"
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
  virtual base::Result<std::shared_ptr<client>> dialRelay(App& app, const std::string& id, const std::string& device,
                                                          bool control) = 0;
  virtual void startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                            const std::shared_ptr<client>& relayLink) = 0;
};

// The relay's answer about a host as connect needs it: the candidates of an online host, or the
// refusal text (the lookup failed, or the host is offline).
struct relayAnswer {
  std::optional<relay::Candidates> candidates;
  std::string refusal;
};

struct RelayClientOptions {
  relayDialOptions relay;  // the relay client and the clock of the relay's answer limits
  // Whether this machine has a global IPv6 address (the race's IPv6 candidates); lanaddr's answer
  // when empty.
  std::function<bool()> ownGlobalIPv6;
};

class RelayClientDialing final : public RelayDialing {
 public:
  explicit RelayClientDialing(RelayClientOptions options = {}) : options_(std::move(options)) {}

  // The relay's lookup for the ID (`askRelayFor`).
  relayAnswer askRelayFor(const std::string& id);

  directAttempt tryDirect(App& app, const std::string& id, base::Duration raceLimit) override;
  // Hook for the peer-to-peer paths, which are not built yet: no remembered path opens.
  std::shared_ptr<client> stickyDial(App&, const std::string&, const std::function<void(const std::string&)>&) override {
    return nullptr;
  }
  base::Result<std::shared_ptr<client>> dialRelay(App& app, const std::string& id, const std::string& device,
                                                  bool control) override;
  // Hook for the relay-to-direct upgrade, which is not built yet: the session stays on the relay.
  void startUpgrade(const std::shared_ptr<App>&, const std::string&, const std::shared_ptr<client>&) override {}

 private:
  const RelayClientOptions options_;
};

}  // namespace viewerapp
