/*
 * Turns joins, departures and hand-over messages into changes of one table and the messages that
 * announce them. A change runs in two steps: under mu_ it edits attached_ and asking_ and fills an
 * Outbox, then, with mu_ free but orderMu_ still held, deliver() sends what was collected. A slow
 * link therefore does not block viewers(), while the next change waits its turn. Sessions are held
 * weakly, so one that is gone by then is skipped.
 */
#include "fakehost/viewer_roster.h"

#include <algorithm>
#include <chrono>

#include "base/format.h"
#include "fakehost/host_session.h"

namespace fakehost {
namespace {

wire::Msg kindOf(std::string kind) {
  wire::Msg msg;
  msg.Kind = std::move(kind);
  return msg;
}

wire::Msg roleMsg(bool control, std::string text) {
  wire::Msg msg = kindOf("role");
  msg.Control = control;
  msg.Text = std::move(text);
  return msg;
}

}  // namespace

// [SECTION] Joining and leaving

void ViewerRoster::join(const std::shared_ptr<HostSession>& session, const std::string& name, bool wantsControl) {
  std::lock_guard order(orderMu_);
  Outbox out;
  {
    std::lock_guard lock(mu_);
    // This points into attached_, whose entries may move in push_back, so the holder's name is
    // read before the new viewer is added. A viewer that gets control here learns it from the
    // Control flag in its list; a refused one is sent a role as well.
    const Attached* current = holder();
    wire::Viewer entry;
    entry.ID = session->id();
    entry.Name = name;
    entry.Since = std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch()).count();
    entry.Control = wantsControl && current == nullptr;
    if (wantsControl && current != nullptr) {
      out.messages.push_back({session, roleMsg(false, base::format("%s has control", current->entry.Name))});
    }
    attached_.push_back({session, entry});
    listToEveryone(out);
  }
  session->logEvent("viewer joined", name);
  deliver(std::move(out));
}

void ViewerRoster::leave(uint64_t id) {
  std::lock_guard order(orderMu_);
  Outbox out;
  {
    std::lock_guard lock(mu_);
    const auto gone = std::find_if(attached_.begin(), attached_.end(), [id](const Attached& a) { return a.entry.ID == id; });
    // An unknown id, such as one that already left, sends nothing. When the holder goes, nobody
    // inherits control: holder() is then null until a request or a join takes it.
    if (gone == attached_.end()) return;
    attached_.erase(gone);
    std::erase(asking_, id);
    listToEveryone(out);
  }
  deliver(std::move(out));
}

std::vector<wire::Viewer> ViewerRoster::viewers() const {
  std::lock_guard lock(mu_);
  std::vector<wire::Viewer> out;
  for (const Attached& a : attached_) out.push_back(a.entry);
  return out;
}

// [SECTION] Messages from the viewers

bool ViewerRoster::onMessage(HostSession& from, const wire::Msg& msg) {
  if (msg.Kind != "viewer-message" && msg.Kind != "control-request" && msg.Kind != "control-response") return false;
  std::lock_guard order(orderMu_);
  Outbox out;
  {
    std::lock_guard lock(mu_);
    // relayMessage and takeRequest use find(from.id()) unchecked and rely on this test. An ignored
    // message still returns true, because its kind belongs here.
    if (find(from.id()) == nullptr) {
      from.logEvent("hand-over ignored", msg.Kind + " from a viewer not attached");
      return true;
    }
    if (msg.Kind == "viewer-message") relayMessage(from, msg, out);
    if (msg.Kind == "control-request") takeRequest(from, msg, out);
    if (msg.Kind == "control-response") takeResponse(from, msg, out);
  }
  deliver(std::move(out));
  return true;
}

void ViewerRoster::relayMessage(HostSession& from, const wire::Msg& msg, Outbox& out) {
  if (msg.Text.empty()) {
    from.logEvent("hand-over ignored", "an empty viewer-message");
    return;
  }
  wire::Msg passed = kindOf("viewer-message");
  passed.Name = find(from.id())->entry.Name;
  passed.Text = msg.Text;
  for (const Attached& a : attached_) {
    if (a.entry.ID != from.id()) out.messages.push_back({a.session, passed});
  }
}

void ViewerRoster::takeRequest(HostSession& from, const wire::Msg& msg, Outbox& out) {
  Attached* asker = find(from.id());
  Attached* current = holder();
  if (current == asker) {
    from.logEvent("hand-over ignored", "a control request from the viewer that has control");
    return;
  }
  if (current == nullptr) {
    from.logEvent("control granted", asker->entry.Name + " (nobody had control)");
    grant(asker->entry.ID, out);
    return;
  }
  // Asking twice keeps one entry, so one answer settles it, yet the holder is passed the request
  // again with its new text.
  if (std::find(asking_.begin(), asking_.end(), asker->entry.ID) == asking_.end()) asking_.push_back(asker->entry.ID);
  wire::Msg passed = kindOf("control-request");
  passed.From = asker->entry.ID;
  passed.Name = asker->entry.Name;
  passed.Text = msg.Text;
  out.messages.push_back({current->session, passed});
}

void ViewerRoster::takeResponse(HostSession& from, const wire::Msg& msg, Outbox& out) {
  Attached* current = holder();
  if (current == nullptr || current->entry.ID != from.id()) {
    from.logEvent("hand-over ignored", "a control response from a viewer without control");
    return;
  }
  const auto asked = std::find(asking_.begin(), asking_.end(), msg.From);
  if (asked == asking_.end() || find(msg.From) == nullptr) {
    from.logEvent("hand-over ignored", base::format("a control response for viewer %d, who did not ask", msg.From));
    return;
  }
  // Erased before the answer is looked at, so a refusal uses up the request too and a second
  // response to it is ignored.
  asking_.erase(asked);
  Attached* asker = find(msg.From);
  // Any other answer, an empty one included, is a refusal. The asker alone is told, by a
  // control-granted that names the present holder; no entry has changed, so no list goes out.
  if (msg.Answer != "watch" && msg.Answer != "leave") {
    from.logEvent("control kept", current->entry.Name + " refused " + asker->entry.Name);
    wire::Msg kept = kindOf("control-granted");
    kept.Name = current->entry.Name;
    kept.Holder = current->entry.ID;
    kept.Text = base::format("%s kept control", current->entry.Name);
    out.messages.push_back({asker->session, kept});
    return;
  }
  from.logEvent("control granted", asker->entry.Name + (msg.Answer == "leave" ? " (the holder leaves)" : ""));
  if (msg.Answer == "leave") out.endForGood = current->session.lock();
  grant(asker->entry.ID, out);
}

// [SECTION] Under mu_

ViewerRoster::Attached* ViewerRoster::find(uint64_t id) {
  for (Attached& a : attached_) {
    if (a.entry.ID == id) return &a;
  }
  return nullptr;
}

ViewerRoster::Attached* ViewerRoster::holder() {
  for (Attached& a : attached_) {
    if (a.entry.Control) return &a;
  }
  return nullptr;
}

// The winner must be attached, as the pointer is not checked. With just A and B attached and
// control going from A to B, six messages are queued: role to A, role to B, control-granted to
// both, viewer-list to both.
void ViewerRoster::grant(uint64_t to, Outbox& out) {
  Attached* winner = find(to);
  if (Attached* previous = holder(); previous != nullptr && previous != winner) {
    previous->entry.Control = false;
    out.messages.push_back({previous->session, roleMsg(false, base::format("%s has control", winner->entry.Name))});
  }
  winner->entry.Control = true;
  std::erase(asking_, to);
  out.messages.push_back({winner->session, roleMsg(true, "")});
  wire::Msg news = kindOf("control-granted");
  news.Name = winner->entry.Name;
  news.Holder = winner->entry.ID;
  for (const Attached& a : attached_) out.messages.push_back({a.session, news});
  listToEveryone(out);
}

// Self differs by receiver, so each gets its own copy: three viewers make three messages of three
// entries. The copies show the table as it was at this change, even if sent later.
void ViewerRoster::listToEveryone(Outbox& out) const {
  std::vector<wire::Viewer> all;
  for (const Attached& a : attached_) all.push_back(a.entry);
  for (const Attached& a : attached_) {
    wire::Msg list = kindOf("viewer-list");
    list.Viewers = all;
    for (wire::Viewer& v : list.Viewers) v.Self = v.ID == a.entry.ID;
    out.messages.push_back({a.session, std::move(list)});
  }
}

// [SECTION] Sending

void ViewerRoster::deliver(Outbox out) {
  for (const Delivery& d : out.messages) {
    if (auto session = d.to.lock()) (void)session->sendCtrl(d.msg);
  }
  if (!out.endForGood) return;
  wire::Msg ended = kindOf("consent");
  ended.State = "kicked";
  (void)out.endForGood->sendCtrl(ended);
  out.endForGood->closeClean();
}

}  // namespace fakehost
