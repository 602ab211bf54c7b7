// The polite end of a session: tell the host kBye, give the words a moment to leave, close.
#include <atomic>
#include <memory>

#include "base/format.h"
#include "base/queue.h"
#include "base/task.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/link_limits.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// Shared by farewell and its send task, which may outlive the wait.
struct ByeOutcome {
  explicit ByeOutcome(base::Clock& clock) : done(clock) {}
  base::Signal done;
  std::atomic<bool> sent{false};
};

}  // namespace

void client::farewell(std::string_view reason) {
  auto outcome = std::make_shared<ByeOutcome>(clock_);
  wire::Msg bye;
  bye.Kind = wire::kind::kBye;
  bye.Text = std::string(reason);
  auto started = base::go("link-bye", [self = shared_from_this(), outcome, bye = std::move(bye)] {
    // Written, not only queued: the wait below is for the words to have left.
    outcome->sent.store(self->sendCtrlPaced(bye, vtransport::Pace::Written).has_value());
    outcome->done.notify();
  });

  // A send that failed at once (the transport was already dead) counts as not sent: reporting
  // it as delivered would hide that the host never heard the goodbye.
  if (!started) {
    quiet(base::format("session bye: could not be sent — %v", started.error()));
  } else if (outcome->done.waitFor(kByeSendLimit) && outcome->sent.load()) {
    vtransport::flushIfPossible(*tr_, kByeFlushLimit);
    quiet("session bye: sent to the host");
  } else {
    quiet("session bye: could not be sent — the link was already gone");
  }
  close();  // also frees a send that still waits on a stalled transport
}

}  // namespace viewerapp
