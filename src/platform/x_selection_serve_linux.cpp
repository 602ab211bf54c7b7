// The X selection's serving side: taking the clipboard at the server's own time, answering each
// request with exactly the form asked for (or refusing it), and serving a large form in steps.
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "platform/x_selection_loop_linux.h"

namespace platform {

void selectionLoop::beginOwn(const std::shared_ptr<selectionJob>& job) {
  // Taking a selection wants the server's time, not "now": an empty append to a property of our
  // own window comes back as a notice that carries it (completeOwn).
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, owner_, clock_, XCB_ATOM_STRING, 8, 0, nullptr);
  owning_.push_back(job);
}

void selectionLoop::completeOwn(xcb_timestamp_t time) {
  if (owning_.empty()) return;
  const std::shared_ptr<selectionJob> job = owning_.front();
  owning_.pop_front();
  {
    std::lock_guard lock(mutex_);
    if (job->finished) return;  // its caller gave up: what it asked for is not put there late
  }
  std::vector<std::pair<xcb_atom_t, heldForm>> forms;
  for (SelectionForm& form : job->forms) {
    const xcb_atom_t target = atom(form.target);
    const xcb_atom_t type = form.type.empty() ? target : atom(form.type);
    if (target == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
      return finishOwn(job, base::Status(base::fail(base::format("clipboard: the X server has no name for %s", form.target))));
    // A text is held under several names, most of them with the same bytes: one copy of them.
    std::shared_ptr<const std::string> bytes;
    for (const auto& [heldTarget, held] : forms) {
      if (*held.bytes == form.bytes) bytes = held.bytes;
    }
    if (!bytes) bytes = std::make_shared<const std::string>(std::move(form.bytes));
    forms.push_back({target, {type, std::move(bytes)}});
  }
  xcb_set_selection_owner(connection_, owner_, clipboard_, time);
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
  const bool ours = reply != nullptr && reply->owner == owner_;
  std::free(reply);
  if (!ours) return finishOwn(job, base::Status(base::fail("clipboard: another program took the clipboard at that moment")));
  held_ = std::move(forms);
  heldSince_ = time;
  finishOwn(job, base::ok());
}

void selectionLoop::dropped(const xcb_selection_clear_event_t& clear) {
  if (clear.owner != owner_ || clear.selection != clipboard_) return;
  // Another program copied: what we held is no longer on the clipboard. Transfers under way
  // keep their own bytes and finish.
  held_.clear();
  heldSince_.reset();
}

void selectionLoop::answer(const xcb_selection_request_event_t& request) {
  // A requestor of the oldest kind names no property: the target's name is its property then.
  const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  bool served = false;
  const bool holding = request.selection == clipboard_ && request.owner == owner_ && heldSince_ &&
                       (request.time == XCB_CURRENT_TIME || request.time >= *heldSince_);
  if (holding && request.target == targets_) {
    std::vector<xcb_atom_t> forms{targets_, timestamp_};
    for (const auto& [type, form] : held_) forms.push_back(type);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(forms.size()), forms.data());
    served = true;
  } else if (holding && request.target == timestamp_) {
    const uint32_t since = *heldSince_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &since);
    served = true;
  } else if (holding) {
    // Only a form we hold, under its own type: a picture is never handed out as text.
    for (const auto& [type, form] : held_) {
      if (type == request.target) {
        served = serveForm(request, property, form);
        break;
      }
    }
  }
  xcb_selection_notify_event_t notice{};
  notice.response_type = XCB_SELECTION_NOTIFY;
  notice.time = request.time;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};  // none: refused
  // An event goes out as 32 bytes; the notice's own struct is shorter.
  char event[32] = {};
  static_assert(sizeof notice <= sizeof event);
  std::memcpy(event, &notice, sizeof notice);
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
}

bool selectionLoop::serveForm(const xcb_selection_request_event_t& request, xcb_atom_t property,
                              const heldForm& form) {
  const std::string& bytes = *form.bytes;
  if (bytes.size() <= maxStepBytes_) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, form.type, 8,
                        static_cast<uint32_t>(bytes.size()), bytes.data());
    return true;
  }
  if (bytes.size() > UINT32_MAX) return false;  // more than INCR can announce
  // In steps: we hear each time the requestor deletes the property and then write the next step.
  const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, events);
  const auto size = static_cast<uint32_t>(bytes.size());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size);
  std::erase_if(steps_, [&](const stepTransfer& step) {
    return step.requestor == request.requestor && step.property == property;
  });
  if (steps_.size() >= kMaxStepTransfers) steps_.pop_front();
  steps_.push_back({.requestor = request.requestor,
                    .property = property,
                    .type = form.type,
                    .bytes = form.bytes,
                    .lastAsked = std::chrono::steady_clock::now()});
  return true;
}

void selectionLoop::nextStep(const xcb_property_notify_event_t& notice) {
  if (notice.state != XCB_PROPERTY_DELETE) return;
  for (stepTransfer& step : steps_) {
    if (step.requestor != notice.window || step.property != notice.atom || step.ended) continue;
    const std::string& bytes = *step.bytes;
    const size_t length = std::min(maxStepBytes_, bytes.size() - step.sent);
    // The last step is empty: it tells the requestor that everything came.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, step.requestor, step.property, step.type, 8,
                        static_cast<uint32_t>(length), bytes.data() + step.sent);
    step.sent += length;
    step.ended = length == 0;
    step.lastAsked = std::chrono::steady_clock::now();
    return;
  }
}

}  // namespace platform
