// RelayDialing: the paths to a host named by its ten-digit device ID, which all go through the
// relay service. `connect` (connect.cpp) drives the order; this seam does the network work:
//
//   tryDirect     relay lookup, the shared-address note, then the race over the host's direct
//                 candidates; a link, or a refusal text (relayRefusalText) when the lookup failed
//                 or the host is offline, or neither (no candidate answered)
//   stickyDial    the peer-to-peer path that worked last time; connect waits 5 s for it
//   dialRelay     joins the host through the relay (waits for "ready")
//   startUpgrade  starts the relay-to-direct upgrade loop (App::upgradeToDirect, upgrade.cpp)
//                 on a task for a session on the relay
//   tryPunch, tryReverseDial, tryPunchIPv6, tryPunchBirthday
//                 the punched paths (p2p_dial.h), for the upgrade loop and stickyDial
//   ownGlobalIPv6, detectMyNAT, hostNATKind
//                 what the upgrade loop asks before it chooses among them
//
// A dial and the NAT question take the stop of the session they work for: once it is asked
// for, they end at once (no link, kind "unknown") and send nothing more for it.
//
// RelayClientDialing is the program's: the relay client, the direct race, the relay join and
// the punched paths. A stand-in that leaves the punched paths and the NAT questions alone gets
// the defaults below: no path opens, no own IPv6, both kinds "unknown".
// Implementations are called on the connect or upgrade task without any App lock held.
// RelayClientDialing keeps no state of its own (its options are fixed), so any number of
// sessions may share one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "relay/candidates.h"
#include "viewerapp/session/dial.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/p2p_dial.h"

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
                                             const std::function<void(const std::string&)>& status,
                                             std::stop_token stop) = 0;
  virtual base::Result<std::shared_ptr<client>> dialRelay(App& app, const std::string& id, const std::string& device,
                                                          bool control) = 0;
  virtual void startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                            const std::shared_ptr<client>& relayLink) = 0;

  // The punched paths: a link that is not keyed yet, with its path kind, or null.
  virtual std::shared_ptr<client> tryPunch(App&, const std::string&, std::stop_token) { return nullptr; }
  virtual std::shared_ptr<client> tryReverseDial(App&, const std::string&, std::stop_token) { return nullptr; }
  virtual std::shared_ptr<client> tryPunchIPv6(App&, const std::string&, std::stop_token) { return nullptr; }
  virtual std::shared_ptr<client> tryPunchBirthday(App&, const std::string&, std::stop_token) { return nullptr; }
  // Whether this machine has a global IPv6 address.
  virtual bool ownGlobalIPv6() { return false; }
  // This machine's NAT kind against the reflector: "cone", "symmetric", "blocked" or "unknown".
  virtual std::string detectMyNAT(std::stop_token) { return "unknown"; }
  // The host's NAT kind as the relay's lookup reports it; "" when the lookup failed.
  virtual std::string hostNATKind(const std::string&) { return ""; }
};

// The relay's answer about a host as connect needs it: the candidates of an online host, or the
// refusal text (the lookup failed, or the host is offline).
struct relayAnswer {
  std::optional<relay::Candidates> candidates;
  std::string refusal;
};

struct RelayClientOptions {
  relayDialOptions relay;  // the relay client and the clock of the relay's answer limits
  // Whether this machine has a global IPv6 address (the race's IPv6 candidates and the IPv6
  // punch); lanaddr's answer over the punched paths' interfaces when empty.
  std::function<bool()> ownGlobalIPv6;
  // The punched paths: reflector, interfaces, router mapping, limits.
  p2pDialOptions p2p;
  // How long detectMyNAT asks the reflector.
  base::Duration natDetectLimit = std::chrono::seconds(5);
};

class RelayClientDialing final : public RelayDialing {
 public:
  explicit RelayClientDialing(RelayClientOptions options = {}) : options_(std::move(options)) {}

  // The relay's lookup for the ID (`askRelayFor`).
  relayAnswer askRelayFor(const std::string& id);

  directAttempt tryDirect(App& app, const std::string& id, base::Duration raceLimit) override;
  // The remembered kind's path, once (stickyChoiceFor); null at once for a kind not retried.
  std::shared_ptr<client> stickyDial(App& app, const std::string& id,
                                     const std::function<void(const std::string&)>& status,
                                     std::stop_token stop) override;
  base::Result<std::shared_ptr<client>> dialRelay(App& app, const std::string& id, const std::string& device,
                                                  bool control) override;
  // App::upgradeToDirect on a task of its own; the quiet log says so when none can start.
  void startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                    const std::shared_ptr<client>& relayLink) override;

  std::shared_ptr<client> tryPunch(App& app, const std::string& id, std::stop_token stop) override;
  std::shared_ptr<client> tryReverseDial(App& app, const std::string& id, std::stop_token stop) override;
  std::shared_ptr<client> tryPunchIPv6(App& app, const std::string& id, std::stop_token stop) override;
  std::shared_ptr<client> tryPunchBirthday(App& app, const std::string& id, std::stop_token stop) override;
  bool ownGlobalIPv6() override;
  std::string detectMyNAT(std::stop_token stop) override;
  std::string hostNATKind(const std::string& id) override;

 private:
  p2pTarget targetFor(App& app, const std::string& id) const;
  p2pDialOptions p2pOptions(std::stop_token stop) const;

  const RelayClientOptions options_;
};

}  // namespace viewerapp
