// Keys as the remote gets them: DOM KeyboardEvent.code names ("KeyA", "ControlLeft"), the
// modifier codes of a key press, where a key press goes (routeScreenKey), and the modifier keys
// held down on the remote (heldMods). The Command key becomes the remote Meta key for an Apple
// host and the Control key for any other, by the process-wide flag remoteIsApple.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "viewerapp/screen/input_events.h"

namespace viewerapp {

// Set by the handling of kHostInfo (the last one of any session): whether that host's platform
// is "darwin" or "ios". Read on window tasks.
extern std::atomic<bool> remoteIsApple;

// The DOM code of a key, or "" for a key that is never sent as kKey.
std::string gioKeyToCode(std::string_view name, bool apple = remoteIsApple.load());

// The codes of the held modifiers, in the order Ctrl, Shift, Alt, Command, Super, without
// duplicates: Command is "MetaLeft" when apple, else "ControlLeft".
std::vector<std::string> modCodes(modifierSet modifiers, bool apple);

bool isModifierKey(std::string_view name);

// Where a key press goes.
enum class keyRoute {
  none = 0,        // a printable key arrives as text instead
  fullscreen = 1,  // Ctrl+Alt+F: toggle full screen
  shortcut = 2,    // sent as a key with its modifiers around it
  viewOnly = 3,    // local zoom and pan in a session without control
  cad = 4,         // Ctrl+Alt+Delete
};
keyRoute routeScreenKey(std::string_view name, modifierSet modifiers, bool control);

// DOM codes of the modifier keys currently held down on the remote. Window task only.
class heldMods {
 public:
  void press(const std::string& code) { codes_[code] = true; }
  void release(const std::string& code) { codes_.erase(code); }
  bool contains(const std::string& code) const { return codes_.count(code) != 0; }
  bool empty() const { return codes_.empty(); }
  size_t size() const { return codes_.size(); }

  // Calls send(code, false) for each held code in ascending byte order and forgets them.
  void releaseAll(const std::function<void(const std::string& code, bool down)>& send);

 private:
  std::map<std::string, bool> codes_;
};

}  // namespace viewerapp
