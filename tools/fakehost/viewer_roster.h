// The host's side of several viewers on one machine: who is attached, who holds control, and the
// hand-over between them, as the host program does it. A viewer joins once it is accepted and
// leaves when its session ends; every change sends each attached viewer "viewer-list" (its own
// entry marked "self").
//
//   viewer A (control)              host                       viewer B (watching)
//                                     <-- "control-request" {text} --
//     <-- "control-request" {from: B, name, text}
//     -- "control-response" {answer: "watch"|"leave"|…, from: B} -->
//                                     control moves to B ("watch", "leave"); otherwise A keeps it
//     <-- "role" {control: false, text}   "role" {control: true} -->
//     <-- "control-granted" {name, holder} to every viewer -->
//     <-- "viewer-list" to every viewer -->
//     ("leave": A's session then ends with "consent" "kicked", as a host ends one for good)
//
// "viewer-message" from a viewer goes to every other viewer with the sender's name. The host
// checks what it is told, as a strict peer: a response from a viewer without control, or one
// that names a viewer who did not ask, changes nothing and is logged. A request while nobody
// holds control is granted at once. A viewer that asked for control at its connection while
// another holds it is told "role" without control: it watches.
//
// Thread: any session's task calls in. mu_ guards the table; orderMu_ is taken first and held
// while the messages of one change are sent, so every viewer sees the changes in the order they
// happened (a viewer whose link is full holds up the others, as one host thread would).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "wire/msg.h"

namespace fakehost {

class HostSession;

class ViewerRoster {
 public:
  explicit ViewerRoster(base::Clock& clock) : clock_(clock) {}

  // An accepted viewer attaches. It holds control when it asked for control ("role=control" in its
  // query) and nobody holds it.
  void join(const std::shared_ptr<HostSession>& session, const std::string& name, bool wantsControl);
  // The viewer's session ended: it is gone from the list, with any request it made or was asked.
  void leave(uint64_t id);
  // One control message from a viewer; true when it was a hand-over kind (taken here).
  bool onMessage(HostSession& from, const wire::Msg& msg);

  // The viewers now, in the order they joined (Self unset).
  std::vector<wire::Viewer> viewers() const;

 private:
  struct Attached {
    std::weak_ptr<HostSession> session;
    wire::Viewer entry;
  };
  struct Delivery {
    std::weak_ptr<HostSession> to;
    wire::Msg msg;
  };
  struct Outbox {
    std::vector<Delivery> messages;
    std::shared_ptr<HostSession> endForGood;  // "leave": ended once its messages are out
  };

  // [SECTION] Under mu_
  Attached* find(uint64_t id);
  Attached* holder();
  void listToEveryone(Outbox& out) const;
  void grant(uint64_t to, Outbox& out);
  void relayMessage(HostSession& from, const wire::Msg& msg, Outbox& out);
  void takeRequest(HostSession& from, const wire::Msg& msg, Outbox& out);
  void takeResponse(HostSession& from, const wire::Msg& msg, Outbox& out);

  // Sends, in order; then ends a viewer that chose to leave. orderMu_ held, mu_ not.
  void deliver(Outbox out);

  base::Clock& clock_;
  std::mutex orderMu_;
  mutable std::mutex mu_;
  std::vector<Attached> attached_;  // guarded by mu_, in the order they joined
  std::vector<uint64_t> asking_;    // guarded by mu_: viewers whose request the holder was passed
};

}  // namespace fakehost
