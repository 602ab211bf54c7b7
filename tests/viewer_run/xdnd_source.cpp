/*
 * Plays one drag from start to end on a private X connection. dropFiles reads the version the
 * target announces, takes the selection, sends enter, repeats the position until a status comes
 * back, then sends the drop and waits for the finish. Both waits run through serveUntil, which
 * also answers requests for the list, so the target may fetch the data before or after the drop.
 * The selection has to be owned before enter goes out, since the target may ask for it from then
 * on.
 */
#include "tests/viewer_run/xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <thread>

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr long kXdndVersion = 5;  // the newest the protocol has; GLFW takes up to it
constexpr auto kPoll = 10ms;

struct Atoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, actionCopy, uriList;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        actionCopy(XInternAtom(d, "XdndActionCopy", False)),
        uriList(XInternAtom(d, "text/uri-list", False)) {}
};

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The XDND version the window announces in XdndAware; none when it takes no drops.
std::optional<long> awareVersion(Display* d, Window w, const Atoms& atoms) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> version;
  if (XGetWindowProperty(d, w, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands over format 32 data as an array of long, even where long has 64 bits, so the
    // value is read as a long.
    if (type == XA_ATOM && format == 32 && count == 1) version = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return version;
}

// With NoEventMask the server delivers the event to the client that created the window, whatever
// events that client selected.
void sendClient(Display* d, Window to, Atom kind, std::array<long, 5> values) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = to;
  event.xclient.message_type = kind;
  event.xclient.format = 32;
  for (size_t i = 0; i < values.size(); ++i) event.xclient.data.l[i] = values[i];
  XSendEvent(d, to, False, NoEventMask, &event);
  XFlush(d);
}

// Hands the list over to whoever asks for the selection in the meantime; true once `done` holds
// for an event that came, false when `limit` passed first.
template <typename Done>
bool serveUntil(Display* d, Window source, const Atoms& atoms, const std::string& list, std::chrono::milliseconds limit,
                Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // XNextEvent blocks on an empty queue and could outlast the limit, so it is called once an
    // event is known to be waiting.
    if (XPending(d) == 0) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    XEvent event{};
    XNextEvent(d, &event);
    if (event.type == SelectionRequest && event.xselectionrequest.owner == source) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent answer{};
      answer.xselection.type = SelectionNotify;
      answer.xselection.requestor = request.requestor;
      answer.xselection.selection = request.selection;
      answer.xselection.target = request.target;
      answer.xselection.time = request.time;
      answer.xselection.property = None;  // refused unless it asks for the one type offered
      if (request.selection == atoms.selection && request.target == atoms.uriList && request.property != None) {
        // The data must be in the requestor's property before the notify goes out, because the
        // notify tells it to read.
        XChangeProperty(d, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        answer.xselection.property = request.property;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, &answer);
      XFlush(d);
      continue;
    }
    // Events that done does not accept are dropped, such as a late second status while the finish
    // is awaited.
    if (done(event)) return true;
  }
  return false;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string uriList(const std::vector<std::string>& paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::string& path : paths) {
    out += "file://";
    // Taken as unsigned so that a byte above 127 still gives table indexes from 0 to 15: 0xC3
    // becomes 12 and 3, written %C3.
    for (const unsigned char c : path) {
      if (unreserved(c)) {
        out += char(c);
        continue;
      }
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += "\r\n";
  }
  return out;
}

// The limit applies to the status wait and the finish wait separately, so a call can take about
// twice as long.
base::Result<void> dropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths,
                       std::chrono::milliseconds limit) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return base::fail("xdnd: no X display");
  Display* d = display.get();
  const Atoms atoms(d);
  const std::optional<long> version = awareVersion(d, target, atoms);
  if (!version) return base::fail("xdnd: the target window takes no drops (no XdndAware)");
  const long spoken = std::min(*version, kXdndVersion);

  // The dragged data's owner: a window of our own, never shown.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Declared after display, so it runs first on every later return, while the connection is still
  // open. Destroying the window also gives up the selection.
  struct Destroy {
    Display* d;
    Window w;
    ~Destroy() {
      XDestroyWindow(d, w);
      XSync(d, False);
    }
  } destroy{d, source};
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
  // XSetSelectionOwner does not report whether it worked, so the owner is read back.
  if (XGetSelectionOwner(d, atoms.selection) != source) return base::fail("xdnd: could not own XdndSelection");

  int rootX = 0, rootY = 0;
  Window child = 0;
  // XDND positions are in root window coordinates: with the target at (100, 50), the point (400,
  // 300) becomes (500, 350).
  XTranslateCoordinates(d, target, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  const std::string list = uriList(paths);

  // The version sits in the top byte (5 gives 0x05000000). Bit 0 stays clear, which says the
  // offered types fit in this message's three slots.
  sendClient(d, target, atoms.enter, {long(source), spoken << 24, long(atoms.uriList), 0, 0});
  // The target answers each position with a status; the position is sent again until one comes.
  bool accepted = false;
  const auto statusEnd = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < statusEnd) {
    // Root x goes above the low 16 bits and y into them: (500, 350) is packed as 0x01F4015E. The
    // mask keeps a negative y from overwriting x.
    sendClient(d, target, atoms.position,
               {long(source), 0, (long(rootX) << 16) | long(rootY & 0xFFFF), CurrentTime, long(atoms.actionCopy)});
    // The limit is checked between these 250 ms slices, so the wait can overrun it by about one
    // slice.
    answered = serveUntil(d, source, atoms, list, 250ms, [&](const XEvent& event) {
      if (event.type != ClientMessage || event.xclient.message_type != atoms.status) return false;
      accepted = (event.xclient.data.l[1] & 1) != 0;
      return true;
    });
  }
  if (!answered) return base::fail("xdnd: no XdndStatus from the target");
  if (!accepted) {
    // A refused drag still has to be ended, or the target would go on treating it as over its
    // window.
    sendClient(d, target, atoms.leave, {long(source), 0, 0, 0, 0});
    return base::fail("xdnd: the target refused text/uri-list");
  }

  sendClient(d, target, atoms.drop, {long(source), 0, CurrentTime, 0, 0});
  // Versions below 5 carry no result in the finish message, so there its arrival counts as
  // success.
  bool succeeded = false;
  const bool finished = serveUntil(d, source, atoms, list, limit, [&](const XEvent& event) {
    if (event.type != ClientMessage || event.xclient.message_type != atoms.finished) return false;
    // Bit 0 says the drop was taken; GLFW puts the byte count it read there, so any bit counts.
    succeeded = spoken < 5 || event.xclient.data.l[1] != 0;
    return true;
  });
  if (!finished) return base::fail("xdnd: no XdndFinished from the target after the drop");
  if (!succeeded) return base::fail("xdnd: the target finished without taking the drop");
  return base::ok();
}

}  // namespace viewerrun
