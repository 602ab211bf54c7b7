/*
 * Refuses both ways of dialing with one fixed error and opens no connection: tryDirect returns a
 * null link with the refusal text, dialRelay an error that wraps it.
 */
#include "viewerapp/session/relay_dialing.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {
namespace {

const base::Error kNoRelayClient{"relay: no relay client in this build"};

}  // namespace

directAttempt NoRelayDialing::tryDirect(App&, const std::string& id, base::Duration) {
  return directAttempt{nullptr, relayRefusalText(id, &kNoRelayClient)};
}

base::Result<std::shared_ptr<client>> NoRelayDialing::dialRelay(const std::string&, const std::string&, bool) {
  return base::fail(base::Error::wrap("relay unreachable", kNoRelayClient));
}

}  // namespace viewerapp
