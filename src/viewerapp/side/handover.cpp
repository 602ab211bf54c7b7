/*
 * Keeps one session's view of the other viewers and of who is asking for control. Incoming
 * messages are cut to size first, then stored under mu_, then logged and followed by a redraw with
 * the lock released. Outgoing calls change the same fields around a send: a request stays pending
 * until a grant, a failed send or a reset clears it, and an open ask is consumed by its answer.
 * Readers return copies, so a frame never holds the lock while drawing.
 */
#include "viewerapp/side/handover.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// The host's first kMaxViewers viewers, names fit to show. This viewer's own entry is kept
// wherever the host put it, in the last place kept: it tells whether this viewer has control.
std::vector<wire::Viewer> keptViewers(const std::vector<wire::Viewer>& all) {
  const auto self = [](const wire::Viewer& v) { return v.Self; };
  const auto kept = all.begin() + ptrdiff_t(std::min(all.size(), kMaxViewers));
  std::vector<wire::Viewer> out(all.begin(), kept);
  if (std::none_of(all.begin(), kept, self)) {
    // With this viewer at index 120, the first 100 are copied and index 99 is overwritten by its
    // entry. A match past the cut means out is full, so back() is valid; an empty list finds no
    // match.
    if (const auto own = std::find_if(kept, all.end(), self); own != all.end()) out.back() = *own;
  }
  for (auto& viewer : out) viewer.Name = base::shownText(viewer.Name, kMaxViewerNameBytes);
  return out;
}

}  // namespace

// Reads env_ rather than the moved-from parameter, which relies on env_ being declared before
// clock_. A clock passed in is held by reference and must outlive this object.
handover::handover(Env env) : env_(std::move(env)), clock_(env_.clock != nullptr ? *env_.clock : base::systemClock()) {}

// [SECTION] Readers

std::vector<wire::Viewer> handover::Viewers() const {
  std::lock_guard lock(mu_);
  return viewers_;
}

std::vector<viewerLine> handover::Lines() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

int handover::Others() const {
  std::lock_guard lock(mu_);
  return int(std::count_if(viewers_.begin(), viewers_.end(), [](const wire::Viewer& v) { return !v.Self; }));
}

std::optional<controlAsk> handover::Ask() const {
  std::lock_guard lock(mu_);
  return ask_;
}

bool handover::Pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

// [SECTION] Incoming

bool handover::handleHandover(const wire::Msg& msg) {
  const std::string& kind = msg.Kind;
  if (kind == wire::kind::kViewerList) {
    std::vector<wire::Viewer> viewers = keptViewers(msg.Viewers);
    {
      std::lock_guard lock(mu_);
      viewers_ = std::move(viewers);
    }
    redraw();
    return true;
  }
  if (kind == wire::kind::kViewerMessage) {
    std::string name = base::shownText(msg.Name, kMaxViewerNameBytes);
    std::string text = base::shownText(msg.Text, kMaxViewerTextBytes);
    {
      std::lock_guard lock(mu_);
      // Copies go into the line because name and text are used again for the log after the lock is
      // released.
      appendLocked({name, text, clock_.wallNow()});
    }
    log(base::format("%s (also on this machine): %s", name, text));
    redraw();
    return true;
  }
  if (kind == wire::kind::kControlGranted) {
    {
      std::lock_guard lock(mu_);
      // A grant to anyone settles both sides: this viewer's own request and an ask it had not
      // answered are closed together, even when the message carries neither text nor name.
      pending_ = false;
      ask_.reset();
    }
    if (!msg.Text.empty()) {
      log(base::format("control: %s", base::shownText(msg.Text, kMaxViewerTextBytes)));
    } else if (!msg.Name.empty()) {
      log(base::format("control is now with %s", base::shownText(msg.Name, kMaxViewerNameBytes)));
    }
    redraw();
    return true;
  }
  if (kind == wire::kind::kControlRequest) {
    // From is kept exactly as received, since the answer sends it back; only the name and text
    // meant for display are cut.
    controlAsk ask{msg.From, base::shownText(msg.Name, kMaxViewerNameBytes), base::shownText(msg.Text, kMaxViewerTextBytes)};
    // Taken before ask is moved into the field, as the log line below still needs it.
    const std::string name = ask.Name;
    {
      std::lock_guard lock(mu_);
      ask_ = std::move(ask);  // a newer request replaces any open one
    }
    log(base::format("%s is asking for control of this machine", name));
    redraw();
    return true;
  }
  return false;
}

// [SECTION] Outgoing

void handover::RequestControl(const std::string& reason) {
  {
    std::lock_guard lock(mu_);
    if (pending_) return;  // the first request is still open
    // Set before the send, because a grant can arrive on the read task while the send is still
    // running. Setting it afterwards could overwrite that grant's clearing and leave the request
    // pending.
    pending_ = true;
  }
  wire::Msg msg;
  msg.Kind = wire::kind::kControlRequest;
  msg.Text = reason;  // an empty reason leaves the field out
  if (!env_.send || !env_.send(msg)) {
    // Nobody heard it: the request is not open, so the button can ask again.
    {
      std::lock_guard lock(mu_);
      pending_ = false;
    }
    log("could not ask for control — not connected");
    return redraw();
  }
  log("asked for control of this machine");
  redraw();
}

void handover::AnswerControlRequest(const std::string& answer) {
  std::optional<controlAsk> ask;
  {
    std::lock_guard lock(mu_);
    // Taking the ask out under the lock makes a second click find nothing and return without
    // sending another answer.
    ask.swap(ask_);
  }
  if (!ask) return;
  wire::Msg msg;
  msg.Kind = wire::kind::kControlResponse;
  msg.Answer = answer;
  msg.From = ask->From;
  if (env_.send) (void)env_.send(msg);  // the request is dropped either way
  if (answer == "leave") {
    log(base::format("handing over to %s and disconnecting once that machine confirms", ask->Name));
  } else if (answer == "watch") {
    log(base::format("yielding control to %s — asking the person at that machine to confirm", ask->Name));
  } else {
    // Any answer other than "leave" or "watch" is still sent as given, and is logged as a refusal.
    log("kept control");
  }
  redraw();
}

void handover::SendViewerMessage(const std::string& text) {
  if (text.empty()) return;
  wire::Msg msg;
  msg.Kind = wire::kind::kViewerMessage;
  msg.Text = text;
  if (env_.send) (void)env_.send(msg);  // the line is recorded either way
  {
    std::lock_guard lock(mu_);
    // The message goes out uncut; only this local copy is limited to kMaxViewerTextBytes.
    appendLocked({std::string(uitext::T("you")), base::shownText(text, kMaxViewerTextBytes), clock_.wallNow()});
  }
  redraw();
}

void handover::reset() {
  {
    std::lock_guard lock(mu_);
    viewers_.clear();
    lines_.clear();
    ask_.reset();
    pending_ = false;
  }
  redraw();
}

// The caller holds mu_. Adding a 51st line drops the oldest one.
void handover::appendLocked(viewerLine line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > kViewerLines) lines_.pop_front();
}

void handover::log(const std::string& line) const {
  // Calling an empty std::function throws, so an unset callback is skipped. Call this without mu_:
  // a callback that used a reader would lock the same non-recursive mutex again.
  if (env_.log) env_.log(line);
}

void handover::redraw() const {
  if (env_.redraw) env_.redraw();
}

}  // namespace viewerapp
