// The X display as a person at it sees and uses it: find a program's window, look at it, click
// into it with the XTest extension (the server's own pointer, as real as a mouse), and close it
// the way a window manager's close button does. For driving a viewer program from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace viewerrun {

// A window's pixels, RGBA, rows from the top.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  bool empty() const { return rgba.empty(); }
};

// Where a window lies on the screen and its size, in pixels.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text() const;  // "WxH at X,Y"
};

class XDisplay {
 public:
  // The display named (":N"), or the one in $DISPLAY when the name is empty, with XTest; an error
  // when there is none.
  static base::Result<std::unique_ptr<XDisplay>> open(const std::string& name = {});
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The mapped top-level window whose _NET_WM_PID is `pid`, if it has one yet (under a window
  // manager, the program's own window inside the manager's frame).
  std::optional<unsigned long> windowOf(pid_t pid);
  // The window's place on the screen; none once it is gone.
  std::optional<WindowPlace> placeOf(unsigned long window);
  // Moves and sizes the window, as a person does on a display without a window manager (the
  // program sees the change as any other).
  void place(unsigned long window, const WindowPlace& where);
  // The screen's size in pixels, as WindowPlace at 0,0.
  WindowPlace screen();
  // The window manager shows the window in full screen (_NET_WM_STATE_FULLSCREEN in its state).
  bool fullScreen(unsigned long window);
  // The window is mapped and shown (not minimised, not gone).
  bool viewable(unsigned long window);
  // Asks the window manager to show and raise the window (_NET_ACTIVE_WINDOW), as a task bar does.
  void activate(unsigned long window);
  // A window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
  bool hasWindowManager();
  // The window's contents as they are on the screen now; empty when it cannot be read.
  Shot grab(unsigned long window);
  // Moves the pointer to (x, y) inside the window, presses and releases a button (1 the primary, 3
  // the secondary); the pointer then stays there.
  void click(unsigned long window, int x, int y, unsigned int button = 1);
  // Moves the pointer to (x, y) inside the window and leaves it there: what lies under it is
  // hovered.
  void moveTo(unsigned long window, int x, int y);
  // Presses the primary button at `from` inside the window, moves the pointer to `to` in steps
  // and releases it there: a drag.
  void drag(unsigned long window, int fromX, int fromY, int toX, int toY);
  // A drag in its three parts, for a run that looks between them: the pointer goes to (x, y) and
  // the primary button goes down; the pointer glides to (x, y) in steps of a few pixels, resting
  // a moment on each so the program sees every motion; the button comes up where the pointer is.
  void press(unsigned long window, int x, int y);
  void glideTo(unsigned long window, int x, int y);
  void release();
  // Moves the pointer to the screen's top-left corner, off any window: nothing is hovered.
  void parkPointer();
  // Gives the window the keyboard, as a window manager does when a person clicks it (a display
  // without a manager leaves the keyboard where the last window to open put it).
  void focus(unsigned long window);
  // Types printable ASCII text on the keyboard, with Shift where the keymap needs it, into
  // whatever has the keyboard (the window under the pointer, on a display without a manager).
  void type(const std::string& text);
  // Presses the keys in order (X keysyms, e.g. XK_Control_L, XK_a) and releases them in reverse:
  // a shortcut such as Ctrl+A.
  void chord(const std::vector<unsigned long>& keysyms);
  // Presses the keys in order and leaves them down; lets them go in reverse: a person holding
  // Ctrl and Alt, later letting go.
  void hold(const std::vector<unsigned long>& keysyms);
  void letGo(const std::vector<unsigned long>& keysyms);
  // Opens a plain window of another program at that place and shows it: something to give the
  // keyboard to (focus) as a person brings another program to the front; 0 when it cannot.
  unsigned long openOtherWindow(const WindowPlace& where);
  void closeOtherWindow(unsigned long window);
  // Asks the window to close (WM_DELETE_WINDOW), as a window manager's close button does.
  void askToClose(unsigned long window);
  // The window's title as a task bar shows it (_NET_WM_NAME, else WM_NAME); "" when it has none.
  std::string title(unsigned long window);
  // The text on the clipboard (the CLIPBOARD selection as UTF-8), asked of its owner as a paste
  // into another program does; none when nobody owns it or no answer came within the limit.
  std::optional<std::string> clipboardText(std::chrono::milliseconds limit);

 private:
  explicit XDisplay(void* display) : display_(display) {}
  void* display_;  // Display*
};

// Writes a shot as PNG; false when it could not be written.
bool writePng(const Shot& shot, const std::string& path);

}  // namespace viewerrun
