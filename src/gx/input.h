// Input events as widgets see them.
//
// Pointer events are routed over the hit areas that the previous frame registered
// (OpList::hitArea): the last registered area under the pointer is on top; an area with
// passThrough lets the event go on to the areas below it. The tags that received a press keep
// the pointer (the grab) until every button is up: drags and the release go to them even
// after the pointer has left their area. Scroll goes to the topmost area under the pointer that
// takes scroll, even below opaque areas (a list under its rows). Enter and Leave are reported whenever the set of
// areas under the pointer changes, also when the areas moved under a resting pointer.
//
//   for (const gx::PointerEvent& e : ctx.pointerEvents(&dragTag)) {
//     if (e.kind == gx::PointerKind::Press && e.button == gx::kButtonPrimary) start = e.pos;
//     if (e.kind == gx::PointerKind::Drag) moveBy(e.pos - start);
//   }
//
// Key events go to the tag holding the key focus (ctx.focus(tag)), except while a text editor
// is being edited; ctx.windowKeys() lists every key event of the frame (window shortcuts).
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "gx/geom.h"

namespace gx {

enum class PointerKind : uint8_t { Press, Release, Move, Drag, Enter, Leave, Scroll, Cancel };

inline constexpr uint8_t kButtonPrimary = 1;
inline constexpr uint8_t kButtonSecondary = 2;
inline constexpr uint8_t kButtonTertiary = 4;

inline constexpr uint8_t kModShift = 1;
inline constexpr uint8_t kModCtrl = 2;
inline constexpr uint8_t kModAlt = 4;
inline constexpr uint8_t kModSuper = 8;

struct PointerEvent {
  PointerKind kind = PointerKind::Move;
  PointF pos{};        // relative to the receiving area's origin
  PointF windowPos{};  // in window pixels
  uint8_t button = 0;   // the button that changed (Press, Release)
  uint8_t buttons = 0;  // buttons held after the event
  uint8_t mods = 0;
  bool inside = false;  // the position lies inside the receiving area
  PointF scroll{};        // Scroll: pixels to move the content by (positive y: towards the end)
  base::SteadyTime time{};
};

// Key codes (the values of GLFW's key constants; printable keys are their upper-case ASCII).
enum class Key : int {
  Unknown = -1,
  Space = 32, Apostrophe = 39, Comma = 44, Minus = 45, Period = 46, Slash = 47,
  Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Semicolon = 59, Equal = 61,
  A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  LeftBracket = 91, Backslash = 92, RightBracket = 93, GraveAccent = 96,
  Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261,
  Right = 262, Left = 263, Down = 264, Up = 265, PageUp = 266, PageDown = 267, Home = 268, End = 269,
  CapsLock = 280, ScrollLock = 281, NumLock = 282, PrintScreen = 283, Pause = 284,
  F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  KeypadEnter = 335,
  LeftShift = 340, LeftControl = 341, LeftAlt = 342, LeftSuper = 343,
  RightShift = 344, RightControl = 345, RightAlt = 346, RightSuper = 347, Menu = 348,
};

struct KeyEvent {
  Key key = Key::Unknown;
  uint8_t mods = 0;
  bool press = true;   // false: release
  bool repeat = false;
  bool operator==(const KeyEvent&) const = default;
};

// Whether the event is a press of `key` with exactly the modifiers `mods`.
inline bool isPress(const KeyEvent& e, Key key, uint8_t mods = 0) {
  return e.press && e.key == key && e.mods == mods;
}

}  // namespace gx
