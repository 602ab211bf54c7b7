/*
 * Drives an X display from outside the program under test: it finds a window by process id, reads
 * its place, state, title and pixels, and feeds the server pointer and key events through XTest.
 * One connection, opened once and closed by the destructor, serves every method. A caller usually
 * gets a window id from windowOf and passes it on, with positions relative to that window which
 * are translated to root coordinates before the pointer moves. Methods that send input or requests
 * end in XSync, so the server has processed them on return, though the program may not have
 * reacted yet.
 */
#include "tests/viewer_run/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/result.h"

namespace viewerrun {
namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// _NET_WM_PID of a window, or -1.
long pidOf(Display* d, Window w) {
  // With only-if-exists set, the atom is None while no client has ever named it, and then no
  // window can carry the property. It is looked up on each call, so a program that starts later is
  // still found.
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands over format 32 items as C longs, eight bytes each on 64-bit Linux, so the value
    // is read as a long and not as a 32-bit integer.
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// The bit position of a mask's lowest set bit.
int shiftOf(unsigned long mask) {
  int shift = 0;
  // The test for zero ends the loop for an empty mask, which gives 0. For 0xff0000 the loop shifts
  // 16 times and gives 16; for 0xff it gives 0 at once.
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

// An empty name leaves the choice to the DISPLAY variable. The returned object owns the
// connection; on failure nothing stays open.
base::Result<std::unique_ptr<XDisplay>> XDisplay::open(const std::string& name) {
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (d == nullptr) {
    return base::fail(name.empty() ? "no X display (DISPLAY is not set or not reachable)"
                                   : "the X display " + name + " cannot be opened");
  }
  int event = 0, error = 0, major = 0, minor = 0;
  // The pointer and key methods all rely on XTest, so a display without it is refused here. No
  // object owns the connection yet, which is why it is closed by hand.
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return base::fail("the X display has no XTest extension");
  }
  return std::unique_ptr<XDisplay>(new XDisplay(d));
}

XDisplay::~XDisplay() { XCloseDisplay(dpy(display_)); }

namespace {

// The mapped window under `parent` (its children, and `depth` levels further down) whose
// _NET_WM_PID is `pid`.
std::optional<unsigned long> findWindowOf(Display* d, Window parent, pid_t pid, int depth) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<unsigned long> found;
  // This level is searched completely before any child is entered, so a match nearer the root wins
  // over a deeper one. A window that has the right pid but is not viewable is passed over, and the
  // search goes on.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (pidOf(d, children[i]) == pid && XGetWindowAttributes(d, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
  }
  // Each call lowers depth by one and stops descending at 0, which bounds the search however deep
  // the program's own window tree is.
  for (unsigned int i = 0; i < count && !found && depth > 0; ++i) found = findWindowOf(d, children[i], pid, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::string WindowPlace::text() const {
  return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," + std::to_string(y);
}

std::optional<unsigned long> XDisplay::windowOf(pid_t pid) {
  // A window manager puts each program's window into a frame of its own, one level down.
  Display* d = dpy(display_);
  // Depth 2 covers the root's children, their children and one level below those.
  return findWindowOf(d, DefaultRootWindow(d), pid, 2);
}

std::optional<WindowPlace> XDisplay::placeOf(unsigned long window) {
  Display* d = dpy(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which may be a window manager's
  // frame. Translating the window's own 0,0 gives its place on the root instead.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return WindowPlace{x, y, attributes.width, attributes.height};
}

void XDisplay::place(unsigned long window, const WindowPlace& where) {
  Display* d = dpy(display_);
  // Under a window manager this is a request that the manager may adjust or carry out later, so
  // the place after XSync need not be the one asked for; placeOf tells the actual one.
  XMoveResizeWindow(d, window, where.x, where.y, unsigned(where.width), unsigned(where.height));
  XSync(d, False);
}

WindowPlace XDisplay::screen() {
  Display* d = dpy(display_);
  return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

bool XDisplay::viewable(unsigned long window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(dpy(display_), window, &attributes) && attributes.map_state == IsViewable;
}

void XDisplay::activate(unsigned long window) {
  Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager or task bar: honoured at once
  event.xclient.data.l[1] = CurrentTime;
  // The message names the window but is sent to the root with the substructure masks, because that
  // is where a window manager listens for such requests.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

bool XDisplay::fullScreen(unsigned long window) {
  Display* d = dpy(display_);
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  constexpr long kMostStates = 32;
  if (XGetWindowProperty(d, window, state, 0, kMostStates, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    // The property is a list of atoms in no fixed order, so each one is compared. A window without
    // the property gives a count of 0 and so false.
    for (unsigned long i = 0; i < count && type == XA_ATOM; ++i) found = found || atoms[i] == full;
    XFree(data);
  }
  return found;
}

bool XDisplay::hasWindowManager() {
  Display* d = dpy(display_);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    // A window manager following the EWMH convention keeps one window id in this root property. If
    // the property is absent, the type comes back as None and the answer is false.
    found = type == XA_WINDOW && count == 1;
    XFree(data);
  }
  return found;
}

void XDisplay::drag(unsigned long window, int fromX, int fromY, int toX, int toY) {
  Display* d = dpy(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  // Both ends of the drag are fixed in root coordinates before the button goes down. If the window
  // itself moves with the drag, the later steps still follow the intended path.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), fromX, fromY, &rootX, &rootY, &child);
  const auto rest = [&] {
    // Without the flush the events could wait in Xlib's buffer through the sleep and reach the
    // server in one burst.
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  };
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  rest();
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  rest();
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing keeps the rounding from adding up, and the last step lands
    // exactly on the target. A drag of 20 pixels passes 2, 5, 7, 10, 12, 15, 17 and 20.
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX + (toX - fromX) * i / kSteps, rootY + (toY - fromY) * i / kSteps,
                         CurrentTime);
    rest();
  }
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

// Leaves button 1 down on return. The caller moves on with glideTo and must end with release, or
// the server keeps the button pressed for whatever comes next.
void XDisplay::press(unsigned long window, int x, int y) {
  Display* d = dpy(display_);
  moveTo(window, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

void XDisplay::glideTo(unsigned long window, int x, int y) {
  Display* d = dpy(display_);
  int toX = 0, toY = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &toX, &toY, &child);
  Window root = 0;
  int fromX = 0, fromY = 0, inX = 0, inY = 0;
  unsigned int buttons = 0;
  // The glide starts from wherever the pointer is now, so it continues smoothly from a press or an
  // earlier glide.
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &fromX, &fromY, &inX, &inY, &buttons);
  // Small steps, as a hand moves: the program's drag threshold and hover both see them. The count
  // is capped, so a glide across the screen still ends within a few seconds.
  constexpr int kStepPx = 12;
  constexpr int kMostSteps = 120;
  const int distance = std::max(std::abs(toX - fromX), std::abs(toY - fromY));
  // The longer axis sets the count: 240 pixels give 20 steps, and 3840 pixels would give 320 but
  // are capped at 120 steps of 32 pixels, about 3 seconds. The lower bound of 1 keeps a move under
  // 12 pixels from having no steps and dividing by zero.
  const int steps = std::clamp(distance / kStepPx, 1, kMostSteps);
  for (int i = 1; i <= steps; ++i) {
    XTestFakeMotionEvent(d, DefaultScreen(d), fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
                         CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // A rest over the target, so the frame under the pointer is drawn before the button comes up.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

void XDisplay::release() {
  Display* d = dpy(display_);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

Shot XDisplay::grab(unsigned long window) {
  Display* d = dpy(display_);
  XWindowAttributes attributes{};
  // XGetImage on a window that is not viewable raises an X error, which by default ends the
  // process. An empty shot is returned instead, and writePng refuses it.
  if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable) return {};
  XImage* image = XGetImage(d, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                            ZPixmap);
  if (image == nullptr) return {};
  Shot shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.rgba.resize(size_t(shot.width) * size_t(shot.height) * 4);
  // The channel order comes from the image's masks and is not assumed. With masks 0xff0000, 0xff00
  // and 0xff the shifts are 16, 8 and 0, and pixel 0x336699 becomes 0x33, 0x66, 0x99.
  const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* out = shot.rgba.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * 4;
      out[0] = uint8_t((pixel & image->red_mask) >> rs);
      out[1] = uint8_t((pixel & image->green_mask) >> gs);
      out[2] = uint8_t((pixel & image->blue_mask) >> bs);
      // Alpha is set to opaque because the three masks cover colour only; whatever the pixel's
      // remaining bits hold is ignored.
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return shot;
}

void XDisplay::click(unsigned long window, int x, int y, unsigned int button) {
  Display* d = dpy(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  // A person's click: the pointer arrives, rests a moment, then the button goes down and up.
  const auto rest = [&] {
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  };
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  rest();
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  rest();
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
}

void XDisplay::moveTo(unsigned long window, int x, int y) {
  Display* d = dpy(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  XSync(d, False);
}

void XDisplay::parkPointer() {
  Display* d = dpy(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), 0, 0, CurrentTime);
  XSync(d, False);
}

void XDisplay::focus(unsigned long window) {
  Display* d = dpy(display_);
  // Sets the focus directly instead of asking a window manager, unlike activate. The window must
  // be viewable, or the server answers with an error. If it later goes away, the focus falls to
  // its parent.
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
}

void XDisplay::type(const std::string& text) {
  Display* d = dpy(display_);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : text) {
    const auto keysym = KeySym(static_cast<unsigned char>(c));  // printable ASCII keysyms are their codes
    const KeyCode code = XKeysymToKeycode(d, keysym);
    // A character that no key of the current layout produces is skipped without a sign to the
    // caller.
    if (code == 0) continue;
    // Compares with what the key gives unshifted: for 'H' the key gives 'h', so Shift is held
    // around it, while 'h' itself goes without.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != keysym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

void XDisplay::chord(const std::vector<unsigned long>& keysyms) {
  Display* d = dpy(display_);
  std::vector<KeyCode> codes;
  for (const unsigned long keysym : keysyms) codes.push_back(XKeysymToKeycode(d, keysym));
  // Keys go down in the order given and come up in reverse, so modifiers must come first in the
  // list: Control then C is pressed as Ctrl, C and released as C, Ctrl.
  for (const KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
}

// The keys stay down in the server after the return, whichever window has the focus, until letGo
// is called with the same list.
void XDisplay::hold(const std::vector<unsigned long>& keysyms) {
  Display* d = dpy(display_);
  for (const unsigned long keysym : keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), True, CurrentTime);
  XSync(d, False);
}

void XDisplay::letGo(const std::vector<unsigned long>& keysyms) {
  Display* d = dpy(display_);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
  }
  XSync(d, False);
}

unsigned long XDisplay::openOtherWindow(const WindowPlace& where) {
  Display* d = dpy(display_);
  const int screen = DefaultScreen(d);
  // The server rejects a window of zero width or height, so each is raised to at least 1. The
  // window gets no _NET_WM_PID, so windowOf does not find it.
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), where.x, where.y, unsigned(std::max(1, where.width)),
                                       unsigned(std::max(1, where.height)), 0, BlackPixel(d, screen),
                                       WhitePixel(d, screen));
  if (w == 0) return 0;
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask);  // the keys typed into it stay with it
  XMapRaised(d, w);
  XSync(d, False);
  return w;
}

void XDisplay::closeOtherWindow(unsigned long window) {
  Display* d = dpy(display_);
  XDestroyWindow(d, window);
  XSync(d, False);
}

void XDisplay::askToClose(unsigned long window) {
  Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the message goes to the client that created the window. Closing is left to
  // that program, so the window may still be there on return.
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
}

std::string XDisplay::title(unsigned long window) {
  Display* d = dpy(display_);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  // The UTF-8 name is tried first, and the older WM_NAME, in whatever type it has, only when that
  // is missing or empty.
  for (const auto& [property, type] : {std::pair{netName, utf8}, std::pair{Atom(XA_WM_NAME), Atom(AnyPropertyType)}}) {
    Atom got = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, property, 0, 4096, False, type, &got, &format, &count, &after, &data) !=
            Success ||
        data == nullptr) {
      continue;
    }
    std::string text(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
    XFree(data);
    if (!text.empty()) return text;
  }
  return "";
}

std::optional<std::string> XDisplay::clipboardText(std::chrono::milliseconds limit) {
  Display* d = dpy(display_);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom into = XInternAtom(d, "ZVN_VIEWER_RUN_PASTE", False);
  // Without an owner there is nobody to convert the selection, so the answer is given at once
  // instead of after the whole limit.
  if (XGetSelectionOwner(d, clipboard) == None) return std::nullopt;
  // A window of our own for the owner to answer to; it is never shown.
  const Window receiver = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // The owner is asked to write its text into a property on the receiver, and SelectionNotify then
  // tells that it has done so or refused.
  XConvertSelection(d, clipboard, utf8, into, receiver, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  const auto end = std::chrono::steady_clock::now() + limit;
  XEvent event{};
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end) {
    // Takes only this window's SelectionNotify and leaves other events queued. It returns at once
    // when there is none, which lets the loop keep to its time limit.
    if (!XCheckTypedWindowEvent(d, receiver, SelectionNotify, &event)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    answered = true;
    if (event.xselection.property == None) break;  // the owner could not give text
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of four bytes, so up to 4 MiB are read, and the property is deleted
    // once read to its end. Data not made of bytes gives an empty string, while a refusal or a
    // timeout gives nullopt.
    if (XGetWindowProperty(d, receiver, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      text = std::string(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
      XFree(data);
    }
  }
  XDestroyWindow(d, receiver);
  XSync(d, False);
  return text;
}

bool writePng(const Shot& shot, const std::string& path) {
  // False covers both an empty shot from a failed grab and a file that could not be written. Rows
  // are packed without padding, hence the stride of four bytes per pixel.
  return !shot.empty() && stbi_write_png(path.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4) != 0;
}

}  // namespace viewerrun
