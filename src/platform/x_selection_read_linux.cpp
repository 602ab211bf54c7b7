// The X selection's reading side: one window per read, the owner's answer taken only under the
// type asked for and within the byte limit, steps (INCR) followed until the empty one — or, once
// the answer is known to be unwanted, taken and thrown away so that the owner can finish.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "platform/x_selection_loop_linux.h"

namespace platform {
namespace {

// The length to ask a property for, in 4-byte units: one unit past the limit, so that a longer
// value shows as such.
uint32_t unitsFor(size_t maxBytes) {
  return static_cast<uint32_t>(std::min<size_t>(maxBytes / 4 + 1, UINT32_MAX));
}

// A property's value as the server gave it, freed with it.
struct propertyReply {
  explicit propertyReply(xcb_get_property_reply_t* got) : reply(got) {}
  ~propertyReply() { std::free(reply); }
  propertyReply(const propertyReply&) = delete;
  propertyReply& operator=(const propertyReply&) = delete;
  xcb_get_property_reply_t* const reply;
  std::string_view value() const {
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply))};
  }
};

std::string overLimit(std::string_view target, size_t maxBytes) {
  return base::format("clipboard: what it holds as %s is over %d bytes", target, maxBytes);
}

}  // namespace

void selectionLoop::beginRead(const std::shared_ptr<selectionJob>& job) {
  const xcb_atom_t type = atom(job->target);
  if (type == XCB_ATOM_NONE) return finishRead(job, base::fail(base::format("clipboard: the X server has no name for %s", job->target)));
  // A window of its own: once the read ends the window goes, and a late answer reaches nobody.
  const xcb_window_t window = xcb_generate_id(connection_);
  const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
  xcb_convert_selection(connection_, window, clipboard_, type, property_, XCB_CURRENT_TIME);
  reads_.emplace(window, pendingRead{.job = job, .window = window, .type = type});
}

bool selectionLoop::fits(const pendingRead& read, xcb_atom_t type) const {
  if (type == read.type) return true;
  // The list of forms comes as atoms; a few owners label it with the target's own name.
  return read.type == targets_ && type == XCB_ATOM_ATOM;
}

void selectionLoop::answered(const xcb_selection_notify_event_t& notice) {
  auto found = reads_.find(notice.requestor);
  if (found == reads_.end() || notice.selection != clipboard_ || found->second.drainUntil) return;
  pendingRead& read = found->second;
  // Nobody holds the clipboard, or its owner does not have that form.
  if (notice.property == XCB_ATOM_NONE) return endRead(read.window, std::nullopt);
  const size_t maxBytes = read.job->maxBytes;
  // Taking it deletes it (unless more remains than was asked for), which starts an owner's steps.
  const propertyReply got{xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 1, read.window, notice.property, XCB_GET_PROPERTY_TYPE_ANY, 0, unitsFor(maxBytes)),
      nullptr)};
  if (got.reply == nullptr) return endRead(read.window, base::fail("clipboard: the answer could not be read"));
  if (got.reply->type == incr_) {
    read.inSteps = true;
    return;
  }
  // An answer under another type is not the form asked for (a picture offered as text, say).
  if (!fits(read, got.reply->type)) return endRead(read.window, std::nullopt);
  if (got.reply->bytes_after > 0 || got.value().size() > maxBytes)
    return endRead(read.window, base::fail(overLimit(read.job->target, maxBytes)));
  endRead(read.window, taken(read, got.value()));
}

void selectionLoop::stepArrived(const xcb_property_notify_event_t& notice) {
  auto found = reads_.find(notice.window);
  // A value written before the answer was announced (the whole answer, or the INCR mark) is
  // taken by `answered`; only the steps after it are taken here.
  if (found == reads_.end() || !found->second.inSteps || notice.atom != property_ ||
      notice.state != XCB_PROPERTY_NEW_VALUE)
    return;
  pendingRead& read = found->second;
  if (read.drainUntil) return drainStep(read);
  const size_t maxBytes = read.job->maxBytes;
  const size_t room = maxBytes - read.bytes.size();
  const propertyReply got{xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 1, read.window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, unitsFor(room)),
      nullptr)};
  if (got.reply == nullptr) return endRead(read.window, base::fail("clipboard: the answer could not be read"));
  const std::string_view step = got.value();
  if (step.empty() && got.reply->bytes_after == 0) {
    return endRead(read.window, taken(read, read.bytes));  // the closing empty step
  }
  if (!fits(read, got.reply->type)) return drain(read, std::nullopt);
  if (got.reply->bytes_after > 0 || step.size() > room) {
    xcb_delete_property(connection_, read.window, property_);  // what was not taken goes too
    return drain(read, base::fail(overLimit(read.job->target, maxBytes)));
  }
  read.bytes.append(step);
}

void selectionLoop::drain(pendingRead& read, base::Result<std::optional<std::string>> result) {
  // The caller hears now. An owner in the middle of its steps may answer nobody else until they
  // are over (xclip does so): the rest is taken and thrown away, so that the owner finishes.
  finishRead(read.job, std::move(result));
  read.bytes.clear();
  read.bytes.shrink_to_fit();
  read.drainUntil = std::chrono::steady_clock::now() + kStepIdleLimit;
}

void selectionLoop::drainStep(pendingRead& read) {
  // Only its length is asked for: the bytes are not wanted.
  const propertyReply got{xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, read.window, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr)};
  if (got.reply == nullptr || got.reply->bytes_after == 0) return endRead(read.window, std::nullopt);
  xcb_delete_property(connection_, read.window, property_);
  read.drainUntil = std::chrono::steady_clock::now() + kStepIdleLimit;
}

std::optional<std::string> selectionLoop::taken(const pendingRead& read, std::string_view bytes) {
  if (read.type != targets_) return std::string(bytes);
  // The forms offered, by name, one per line.
  std::string names;
  const size_t count = std::min(bytes.size() / sizeof(xcb_atom_t), kMaxFormsListed);
  for (size_t i = 0; i < count; ++i) {
    xcb_atom_t form = XCB_ATOM_NONE;
    std::memcpy(&form, bytes.data() + i * sizeof form, sizeof form);
    const std::string name = atomName(form);
    if (name.empty()) continue;
    names += name;
    names += '\n';
  }
  return names;
}

std::string selectionLoop::atomName(xcb_atom_t value) {
  if (auto found = atomNames_.find(value); found != atomNames_.end()) return found->second;
  xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, value), nullptr);
  if (reply == nullptr) return "";
  std::string name(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  atomNames_.emplace(value, name);
  return name;
}

void selectionLoop::endRead(xcb_window_t window, base::Result<std::optional<std::string>> result) {
  auto found = reads_.find(window);
  if (found == reads_.end()) return;
  const std::shared_ptr<selectionJob> job = std::move(found->second.job);
  reads_.erase(found);
  xcb_destroy_window(connection_, window);
  finishRead(job, std::move(result));
}

}  // namespace platform
