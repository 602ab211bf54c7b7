// The picture's input as the toolkit layer hands it over, in toolkit-neutral form: pointer,
// key, text and focus events, key names, modifier and button sets. The GUI layer translates its
// own events into these; the input code below never sees toolkit types. Plain data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace viewerapp {

// Pointer buttons, as a set.
using buttonSet = uint8_t;
inline constexpr buttonSet kButtonPrimary = 1;
inline constexpr buttonSet kButtonSecondary = 2;
inline constexpr buttonSet kButtonTertiary = 4;  // the middle button

// Modifier keys held during an event, as a set.
using modifierSet = uint8_t;
inline constexpr modifierSet kModCtrl = 1;
inline constexpr modifierSet kModCommand = 2;
inline constexpr modifierSet kModShift = 4;
inline constexpr modifierSet kModAlt = 8;
inline constexpr modifierSet kModSuper = 16;

// Key names. Printable keys are named by their single character: the upper-case letter, the
// digit, or one of ' , - . / ; = [ \ ] ` +. The others:
namespace keyName {
inline constexpr std::string_view kLeftArrow = "LeftArrow";
inline constexpr std::string_view kRightArrow = "RightArrow";
inline constexpr std::string_view kUpArrow = "UpArrow";
inline constexpr std::string_view kDownArrow = "DownArrow";
inline constexpr std::string_view kHome = "Home";
inline constexpr std::string_view kEnd = "End";
inline constexpr std::string_view kPageUp = "PageUp";
inline constexpr std::string_view kPageDown = "PageDown";
inline constexpr std::string_view kReturn = "Return";
inline constexpr std::string_view kEnter = "Enter";  // the keypad's Enter
inline constexpr std::string_view kEscape = "Escape";
inline constexpr std::string_view kTab = "Tab";
inline constexpr std::string_view kSpace = "Space";
inline constexpr std::string_view kDeleteBackward = "DeleteBackward";  // Backspace
inline constexpr std::string_view kDeleteForward = "DeleteForward";    // Delete
inline constexpr std::string_view kCtrl = "Ctrl";
inline constexpr std::string_view kShift = "Shift";
inline constexpr std::string_view kAlt = "Alt";
inline constexpr std::string_view kSuper = "Super";
inline constexpr std::string_view kCommand = "Command";
// F1 to F12 are "F1" … "F12".
}  // namespace keyName

enum class pointerKind { press, release, move, drag, enter, leave, scroll, cancel };

struct pointerEvent {
  pointerKind kind = pointerKind::move;
  float x = 0;  // stage pixels
  float y = 0;
  buttonSet buttons = 0;  // the buttons down after this event
  modifierSet modifiers = 0;
  float scrollX = 0;  // the toolkit's scroll amounts, unscaled
  float scrollY = 0;
};

struct keyEvent {
  std::string name;
  modifierSet modifiers = 0;
  bool press = true;  // false: release
};

struct textEvent {
  std::string text;
};

struct focusEvent {
  bool focused = false;
};

using screenEvent = std::variant<pointerEvent, keyEvent, textEvent, focusEvent>;

}  // namespace viewerapp
