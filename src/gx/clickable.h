// Clickable: the click target of a button, a row, a chip.
//
//   gx::Clickable save;            // kept in the widget's state across frames
//   ...each frame:
//   if (save.clicked(ctx)) doSave();
//   float hover = save.hovered(ctx) ? 1 : 0;
//   save.layout(ctx, [&](gx::Context& c) { return drawButton(c); });
//
// layout() draws the widget and makes its whole area the target, with the pointing-hand cursor.
// A click is a primary press and release over the area; a release after the pointer left it is
// no click. Clicks reach clicked() on the frame after they happened (input is routed over the
// previous frame's areas). click() requests a click from code (a shortcut acting for the
// control); it counts like the user's. Tests click through the harness instead
// (gx::Harness::clickOn), which reaches a control only where a frame drew it.
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "base/clock.h"
#include "gx/context.h"
#include "gx/widget.h"

namespace gx {

struct Click {
  uint8_t button = kButtonPrimary;
  uint8_t mods = 0;
  int count = 1;             // 2 for the second click of a double click, ...
  PointF pos{};                // in the clickable's area
  base::SteadyTime time{};   // when the press happened; zero for requested clicks
};

class Clickable {
 public:
  // Clicks no further apart than this count as one multi-click.
  static constexpr base::Duration kMultiClickInterval = std::chrono::milliseconds(500);

  // Takes one primary click, if any happened since it was last asked.
  bool clicked(Context& ctx);
  // Takes every primary click; returns how many there were.
  int clicks(Context& ctx);
  // Takes the next click of any button (secondary clicks only arrive with acceptButtons).
  std::optional<Click> nextClick(Context& ctx);

  bool hovered(Context& ctx);
  bool pressed(Context& ctx);
  // Requests a click from code outside a frame (a test that then runs one).
  void click() { ++requested_; }
  // Requests a click from code during a frame (a shortcut or a menu row acting for the control):
  // it is taken at the start of the next frame, which this asks for, so an idle window acts on it
  // at once rather than when the pointer next moves.
  void click(Context& ctx);

  // Buttons that make clicks (default: the primary one).
  uint8_t acceptButtons = kButtonPrimary;
  Cursor cursor = Cursor::Pointer;

  Dims layout(Context& ctx, Widget content);

 private:
  void update(Context& ctx);

  uint64_t updatedFrame_ = 0;
  bool hovered_ = false;
  bool pressed_ = false;
  uint8_t pressButton_ = 0;
  int requested_ = 0;
  int multi_ = 0;
  uint8_t lastButton_ = 0;
  base::SteadyTime lastClick_{};
  std::deque<Click> clicks_;
};

}  // namespace gx
