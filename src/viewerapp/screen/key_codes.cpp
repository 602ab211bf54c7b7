/*
 * Translates toolkit key names into DOM codes and decides where a key press goes. gioKeyToCode
 * tries letters, digits, function keys and Command before the table; routeScreenKey uses it only
 * to learn whether a key has a code at all. heldMods keeps the modifiers that are down so that
 * they can be released together. The remoteIsApple flag is the default for what Command becomes.
 */
#include "viewerapp/screen/key_codes.h"

#include <algorithm>
#include <array>

namespace viewerapp {

std::atomic<bool> remoteIsApple{false};

namespace {

struct namedCode {
  std::string_view name;
  std::string_view code;
};

// Command is absent because its code depends on the host. "+" has no entry either, so it gets no
// code and can't become a shortcut.
constexpr std::array<namedCode, 30> kNamedCodes{{
    {"'", "Quote"},
    {",", "Comma"},
    {"-", "Minus"},
    {".", "Period"},
    {"/", "Slash"},
    {";", "Semicolon"},
    {"=", "Equal"},
    {"[", "BracketLeft"},
    {"\\", "Backslash"},
    {"]", "BracketRight"},
    {"`", "Backquote"},
    {keyName::kLeftArrow, "ArrowLeft"},
    {keyName::kUpArrow, "ArrowUp"},
    {keyName::kRightArrow, "ArrowRight"},
    {keyName::kDownArrow, "ArrowDown"},
    {keyName::kHome, "Home"},
    {keyName::kEnd, "End"},
    {keyName::kPageUp, "PageUp"},
    {keyName::kPageDown, "PageDown"},
    {keyName::kReturn, "Enter"},
    {keyName::kEnter, "Enter"},
    {keyName::kEscape, "Escape"},
    {keyName::kTab, "Tab"},
    {keyName::kSpace, "Space"},
    {keyName::kDeleteBackward, "Backspace"},
    {keyName::kDeleteForward, "Delete"},
    {keyName::kCtrl, "ControlLeft"},
    {keyName::kShift, "ShiftLeft"},
    {keyName::kAlt, "AltLeft"},
    {keyName::kSuper, "MetaLeft"},
}};

// "F1" to "F12".
bool isFunctionKey(std::string_view name) {
  // "F9" passes on its length; "F12" also needs the '1' and a last digit of 0 to 2, so "F0", "F13"
  // and "F20" fail.
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F' || name[1] < '1' || name[1] > '9') return false;
  if (name.size() == 2) return true;
  return name[1] == '1' && name[2] >= '0' && name[2] <= '2';
}

bool isArrow(std::string_view name) {
  return name == keyName::kLeftArrow || name == keyName::kRightArrow || name == keyName::kUpArrow ||
         name == keyName::kDownArrow;
}

bool has(modifierSet modifiers, modifierSet flag) { return (modifiers & flag) != 0; }

}  // namespace

std::string gioKeyToCode(std::string_view name, bool apple) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return "Key" + std::string(name);
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return "Digit" + std::string(name);
  if (isFunctionKey(name)) return std::string(name);
  if (name == keyName::kCommand) return apple ? "MetaLeft" : "ControlLeft";
  for (const auto& entry : kNamedCodes) {
    if (entry.name == name) return std::string(entry.code);
  }
  return "";
}

std::vector<std::string> modCodes(modifierSet modifiers, bool apple) {
  std::vector<std::string> codes;
  // Ctrl with Command on a host that is not Apple gives "ControlLeft" once. Without the check,
  // sendShortcut would press and release the same key twice.
  const auto add = [&](const char* code) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.emplace_back(code);
  };
  if (has(modifiers, kModCtrl)) add("ControlLeft");
  if (has(modifiers, kModShift)) add("ShiftLeft");
  if (has(modifiers, kModAlt)) add("AltLeft");
  if (has(modifiers, kModCommand)) add(apple ? "MetaLeft" : "ControlLeft");
  if (has(modifiers, kModSuper)) add("MetaLeft");
  return codes;
}

bool isModifierKey(std::string_view name) {
  return name == keyName::kAlt || name == keyName::kCommand || name == keyName::kCtrl || name == keyName::kShift ||
         name == keyName::kSuper;
}

keyRoute routeScreenKey(std::string_view name, modifierSet modifiers, bool control) {
  const bool ctrlAlt = has(modifiers, kModCtrl) && has(modifiers, kModAlt);
  if (name == "F" && ctrlAlt) return keyRoute::fullscreen;
  // Must come before the shortcut test: Delete has a code and is not printable, so it would go out
  // as an ordinary shortcut.
  if (control && name == keyName::kDeleteForward && ctrlAlt) return keyRoute::cad;
  if (control && !gioKeyToCode(name).empty()) {
    const bool printable = name == keyName::kSpace || name.size() == 1;
    // Shift alone does not make a shortcut: Shift+A is typed text.
    const bool chord = (modifiers & (kModCtrl | kModCommand | kModAlt | kModSuper)) != 0;
    // With control, "A" with Shift falls through to none, "A" with Ctrl is a shortcut, and an
    // arrow is one even without modifiers.
    if (!printable || chord) return keyRoute::shortcut;
  }
  if (!control && (name == "+" || name == "-" || name == "=" || isArrow(name))) return keyRoute::viewOnly;
  return keyRoute::none;
}

void heldMods::releaseAll(const std::function<void(const std::string& code, bool down)>& send) {
  // std::map keeps its keys in ascending byte order.
  while (!codes_.empty()) {
    // Copied because the erase destroys the key. The entry is gone before send runs, so the
    // callback already sees the code as released and may change the map.
    const std::string code = codes_.begin()->first;
    codes_.erase(codes_.begin());
    send(code, false);
  }
}

}  // namespace viewerapp
