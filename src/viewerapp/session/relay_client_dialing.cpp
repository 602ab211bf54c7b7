// RelayClientDialing: the ID paths over the relay client — the lookup and its refusals, the
// race over the host's direct candidates, the relay join, the punched paths with the remembered
// one among them, the NAT questions of the upgrade loop, and the start of that loop.
#include "base/task.h"
#include "punch/reflexive.h"
#include "relay/relay.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/relay_dialing.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

// Uses the client from the options, else the one shared by the process. Both refusals come without
// candidates, so callers need to test only `candidates`.
relayAnswer RelayClientDialing::askRelayFor(const std::string& id) {
  relay::Client& relayClient = options_.relay.relay != nullptr ? *options_.relay.relay : relay::processClient();
  auto found = relayClient.Lookup(id);
  // The error pointer tells the two refusals apart: set for a failed lookup, null for a host the
  // relay knows to be offline.
  if (!found) return {std::nullopt, relayRefusalText(id, &found.error())};
  if (!found->Online) return {std::nullopt, relayRefusalText(id, nullptr)};
  return {std::move(*found), ""};
}

// The shared-address note is made before the race, so it is recorded even when no candidate
// answers. In that case the link is null and the refusal empty, which tells the caller that the
// lookup itself went well.
directAttempt RelayClientDialing::tryDirect(App& app, const std::string& id, base::Duration raceLimit) {
  relayAnswer answer = askRelayFor(id);
  if (!answer.candidates) return {nullptr, std::move(answer.refusal)};
  app.noteSamePublic(id, answer.candidates->SamePublic);
  directDialOptions direct;
  // Goes through the member, so a check given in the options also decides for the race.
  direct.ownGlobalIPv6 = [this] { return ownGlobalIPv6(); };
  direct.link = app.linkOptions();
  return {dialDirect(&*answer.candidates, app.device(), app.controlAllowed(), raceLimit, std::move(direct)), ""};
}

base::Result<std::shared_ptr<client>> RelayClientDialing::dialRelay(App& app, const std::string& id,
                                                                    const std::string& device, bool control) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function. The punch methods below do the same.
  return viewerapp::dialRelay(id, device, control, options_.relay, app.linkOptions());
}

// [SECTION] The punched paths

p2pDialOptions RelayClientDialing::p2pOptions(std::stop_token stop) const {
  // A copy for each dial: options_ is shared by all sessions using this object, while the stop
  // belongs to one of them.
  p2pDialOptions options = options_.p2p;
  // A relay client set for the punched paths wins; otherwise they get the one askRelayFor uses
  // when the options name it. With neither set the pointer stays null.
  if (options.relay == nullptr) options.relay = options_.relay.relay;
  options.punch.stop = std::move(stop);
  return options;
}

// The device and the control permission are read from the session at each dial, so a later attempt
// carries their current values.
p2pTarget RelayClientDialing::targetFor(App& app, const std::string& id) const {
  return p2pTarget{id, app.device(), app.controlAllowed(), app.linkOptions()};
}

std::shared_ptr<client> RelayClientDialing::tryPunch(App& app, const std::string& id, std::stop_token stop) {
  return viewerapp::tryPunch(targetFor(app, id), p2pOptions(std::move(stop)));
}

std::shared_ptr<client> RelayClientDialing::tryReverseDial(App& app, const std::string& id, std::stop_token stop) {
  return viewerapp::tryReverseDial(targetFor(app, id), p2pOptions(std::move(stop)));
}

std::shared_ptr<client> RelayClientDialing::tryPunchIPv6(App& app, const std::string& id, std::stop_token stop) {
  return viewerapp::tryPunchIPv6(targetFor(app, id), p2pOptions(std::move(stop)));
}

std::shared_ptr<client> RelayClientDialing::tryPunchBirthday(App& app, const std::string& id, std::stop_token stop) {
  return viewerapp::tryPunchBirthday(targetFor(app, id), p2pOptions(std::move(stop)));
}

// A check given in the options replaces the look at the interfaces altogether.
bool RelayClientDialing::ownGlobalIPv6() {
  if (options_.ownGlobalIPv6) return options_.ownGlobalIPv6();
  return viewerapp::ownGlobalIPv6(options_.p2p);
}

// Makes at most one dial. The status text is shown before it starts, since the dial blocks until
// it has a link or fails.
std::shared_ptr<client> RelayClientDialing::stickyDial(App& app, const std::string& id,
                                                       const std::function<void(const std::string&)>& status,
                                                       std::stop_token stop) {
  const std::string remembered = app.recalledPath(id);
  // The && keeps the address check from running unless the IPv6 punch is the remembered path.
  const stickyChoice choice = stickyChoiceFor(remembered, remembered == kPathIPv6Punch && ownGlobalIPv6());
  switch (choice.path) {
    case stickyPath::None: return nullptr;
    case stickyPath::Reverse: status(choice.status); return tryReverseDial(app, id, std::move(stop));
    case stickyPath::IPv6: status(choice.status); return tryPunchIPv6(app, id, std::move(stop));
    case stickyPath::Punch: status(choice.status); return tryPunch(app, id, std::move(stop));
    case stickyPath::Birthday: status(choice.status); return tryPunchBirthday(app, id, std::move(stop));
  }
  return nullptr;
}

// [SECTION] What the upgrade loop asks

std::string RelayClientDialing::detectMyNAT(std::stop_token stop) {
  const p2pDialOptions options = p2pOptions(std::move(stop));
  base::net::Address reflector;
  // A reflector from the options comes first, then the one belonging to the first built-in
  // endpoint. With neither, the address stays invalid and the answer is "unknown" without any
  // probe.
  if (options.reflector) {
    reflector = options.reflector();
  } else if (const auto endpoints = relay::builtinEndpoints(); !endpoints.empty()) {
    reflector = relay::ReflectorAddr(endpoints.front());
  }
  if (!reflector.valid()) return "unknown";
  const punch::NatKind kind = punch::DetectNATStable(reflector, options_.natDetectLimit, options.punch);
  // Must come before the switch: a probe ended by the stop may look like silence from the
  // reflector, and NoAnswer would be reported as "blocked".
  if (options.punch.stop.stop_requested()) return "unknown";  // what it showed was cut short
  switch (kind) {
    case punch::NatKind::SameMapping: return "cone";
    case punch::NatKind::DifferentMapping: return "symmetric";
    case punch::NatKind::NoAnswer: return "blocked";
    case punch::NatKind::Unknown: break;
  }
  return "unknown";
}

// Does a fresh lookup on each call. An offline host also gives an empty string, because
// askRelayFor returns no candidates for it.
std::string RelayClientDialing::hostNATKind(const std::string& id) {
  relayAnswer answer = askRelayFor(id);
  return answer.candidates ? answer.candidates->Nat : std::string();
}

// The task holds its own copies of the shared pointers and the host name, so the session and its
// relay link outlive the caller for as long as the loop runs. When no task starts, the relay link
// is left as it is.
void RelayClientDialing::startUpgrade(const std::shared_ptr<App>& app, const std::string& host,
                                      const std::shared_ptr<client>& relayLink) {
  auto started = base::go("upgrade", [app, host, relayLink] { app->upgradeToDirect(host, relayLink); });
  if (!started) app->quietf("upgrade: not started: %v", started.error());
}

}  // namespace viewerapp
