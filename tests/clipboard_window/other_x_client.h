// Another X client, written with XCB in the test itself, for what xclip cannot play:
//   StalledOwner   takes the clipboard, lists its forms when asked (TARGETS) and never sends
//                  any of them — a hung program that answered the list before it hung; or,
//                  taken with Lists::Nothing, answers nothing at all, not even the list;
//   askAs          one request for a form, with the type the owner answered under.
// Both speak to the display named by $DISPLAY, on connections of their own, opened under the
// same lock as the program's own X connections (libXau is not safe for two at once).
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/x_connect_linux.h"

namespace clipboardtest {

// The atom for `name` on `connection` (made when missing); XCB_ATOM_NONE when the server fails.
inline xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

inline std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
  xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
  if (reply == nullptr) return "";
  std::string name(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

inline xcb_window_t smallWindow(xcb_connection_t* connection, uint32_t eventMask) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
  return window;
}

class StalledOwner {
 public:
  enum class Lists { Forms, Nothing };
  // Takes CLIPBOARD for `forms`; null when there is no display.
  static std::unique_ptr<StalledOwner> take(std::vector<std::string> forms, Lists lists = Lists::Forms) {
    std::unique_ptr<StalledOwner> owner(new StalledOwner());
    owner->lists_ = lists;
    owner->connection_ = platform::connectX(nullptr, nullptr);
    if (xcb_connection_has_error(owner->connection_) != 0) return nullptr;
    xcb_connection_t* c = owner->connection_;
    owner->window_ = smallWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
    owner->clipboard_ = internAtom(c, "CLIPBOARD");
    owner->targets_ = internAtom(c, "TARGETS");
    owner->listed_ = {owner->targets_};
    for (const std::string& form : forms) {
      const xcb_atom_t atom = internAtom(c, form);
      owner->listed_.push_back(atom);
      owner->names_[atom] = form;
    }
    xcb_set_selection_owner(c, owner->window_, owner->clipboard_, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, owner->clipboard_), nullptr);
    const bool ours = reply != nullptr && reply->owner == owner->window_;
    std::free(reply);
    if (!ours) return nullptr;
    owner->wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    owner->thread_ = std::thread([raw = owner.get()] { raw->serve(); });
    return owner;
  }

  // Goes as a program that ends does: its connection closes and the server clears the clipboard.
  ~StalledOwner() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!::write(wakeFd_, &one, sizeof one);
      thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    xcb_disconnect(connection_);
  }
  StalledOwner(const StalledOwner&) = delete;
  StalledOwner& operator=(const StalledOwner&) = delete;

  // How many requests for `form` it left unanswered.
  int unanswered(const std::string& form) const {
    std::lock_guard lock(mutex_);
    auto found = unanswered_.find(form);
    return found == unanswered_.end() ? 0 : found->second;
  }
  // Whether another program took the clipboard from it.
  bool lostTheClipboard() const { return lost_.load(); }
  // How many times it listed its forms.
  int listsGiven() const { return listsGiven_.load(); }
  // Copies again (the same forms): the clipboard has a new owner, as far as anyone watching
  // can tell.
  void copyAgain() {
    lost_ = false;
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
  }

 private:
  StalledOwner() = default;

  void serve() {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(event);
        std::free(event);
      }
      if (xcb_connection_has_error(connection_) != 0) return;
      xcb_flush(connection_);
      pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      (void)::poll(fds, 2, 1000);
      if ((fds[1].revents & POLLIN) != 0) return;
    }
  }

  void handle(xcb_generic_event_t* event) {
    if ((event->response_type & 0x7F) == XCB_SELECTION_CLEAR) lost_ = true;
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) return;
    const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
    if (request.target != targets_ || lists_ == Lists::Nothing) {
      // A hung program: the request is never answered, not even refused.
      const std::string name = names_.contains(request.target) ? names_[request.target] : atomName(connection_, request.target);
      std::lock_guard lock(mutex_);
      ++unanswered_[name];
      return;
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(listed_.size()), listed_.data());
    xcb_selection_notify_event_t notice{};
    notice.response_type = XCB_SELECTION_NOTIFY;
    notice.time = request.time;
    notice.requestor = request.requestor;
    notice.selection = request.selection;
    notice.target = request.target;
    notice.property = request.property;
    char bytes[32] = {};
    std::memcpy(bytes, &notice, sizeof notice);
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
    ++listsGiven_;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE;
  std::vector<xcb_atom_t> listed_;
  Lists lists_ = Lists::Forms;
  std::map<xcb_atom_t, std::string> names_;  // the serving thread's after take()
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> lost_{false};
  std::atomic<int> listsGiven_{0};
  mutable std::mutex mutex_;
  std::map<std::string, int> unanswered_;  // guarded by mutex_
};

// What the clipboard's owner answered to one request, as a requestor sees it.
struct Answer {
  bool served = false;  // false: refused, nobody holds the clipboard, or no answer in time
  std::string type;     // the type the bytes came under
  std::string bytes;
};

// Asks the clipboard's owner for `target` once and waits for its answer at most `limit`. Takes
// small answers only (no steps): enough for the text forms the tests ask for.
inline Answer askAs(std::string_view target, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  xcb_connection_t* c = platform::connectX(nullptr, nullptr);
  Answer answer;
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return answer;
  }
  const xcb_window_t window = smallWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  const xcb_atom_t property = internAtom(c, "ZVN_TEST_ANSWER");
  xcb_convert_selection(c, window, internAtom(c, "CLIPBOARD"), internAtom(c, target), property, XCB_CURRENT_TIME);
  xcb_flush(c);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (event == nullptr) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      (void)::poll(&fd, 1, 10);
      if (xcb_connection_has_error(c) != 0) break;
      continue;
    }
    const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
    const xcb_atom_t answered = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property : 0;
    std::free(event);
    if (!notify) continue;
    if (answered != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 1, window, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
      if (reply != nullptr) {
        answer.served = true;
        answer.type = atomName(c, reply->type);
        answer.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                            static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
      }
    }
    break;
  }
  xcb_disconnect(c);
  return answer;
}

}  // namespace clipboardtest
