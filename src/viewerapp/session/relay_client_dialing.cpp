// RelayClientDialing: the ID paths over the relay client — the lookup and its refusals, the
// race over the host's direct candidates, and the relay join.
#include "relay/relay.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/relay_dialing.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

relayAnswer RelayClientDialing::askRelayFor(const std::string& id) {
  relay::Client& relayClient = options_.relay.relay != nullptr ? *options_.relay.relay : relay::processClient();
  auto found = relayClient.Lookup(id);
  if (!found) return {std::nullopt, relayRefusalText(id, &found.error())};
  if (!found->Online) return {std::nullopt, relayRefusalText(id, nullptr)};
  return {std::move(*found), ""};
}

directAttempt RelayClientDialing::tryDirect(App& app, const std::string& id, base::Duration raceLimit) {
  relayAnswer answer = askRelayFor(id);
  if (!answer.candidates) return {nullptr, std::move(answer.refusal)};
  app.noteSamePublic(id, answer.candidates->SamePublic);
  directDialOptions direct;
  direct.ownGlobalIPv6 = options_.ownGlobalIPv6;
  direct.link = app.linkOptions();
  return {dialDirect(&*answer.candidates, app.device(), app.controlAllowed(), raceLimit, std::move(direct)), ""};
}

base::Result<std::shared_ptr<client>> RelayClientDialing::dialRelay(App& app, const std::string& id,
                                                                    const std::string& device, bool control) {
  return viewerapp::dialRelay(id, device, control, options_.relay, app.linkOptions());
}

}  // namespace viewerapp
