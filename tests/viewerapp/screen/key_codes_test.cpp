/*
 * Checks how a key press on the remote screen is handled: its name becomes a DOM code, its
 * modifier bits become a list of codes, and the two together with the control flag pick a route.
 * The first three tests are tables or single calls to functions that get all they need as
 * arguments, so their cases can be added or reordered freely. The last test is different: it
 * drives one object that remembers pressed modifiers, and its calls depend on their order.
 */
#include "viewerapp/screen/key_codes.h"

#include <gtest/gtest.h>

namespace {

using namespace viewerapp;

TEST(KeyCodesTest, KeyNamesToDomCodes) {
  struct Case {
    std::string_view name;
    // Empty when the name has no code: lowercase "a", "+", and F0 or F13, which lie just outside
    // F1 to F12.
    const char* code;
  };
  const Case cases[] = {
      {"A", "KeyA"},         {"Z", "KeyZ"},          {"0", "Digit0"},       {"9", "Digit9"},
      {"F1", "F1"},          {"F5", "F5"},           {"F12", "F12"},        {"F13", ""},
      {"F0", ""},            {"'", "Quote"},         {",", "Comma"},        {"-", "Minus"},
      {".", "Period"},       {"/", "Slash"},         {";", "Semicolon"},    {"=", "Equal"},
      {"[", "BracketLeft"},  {"\\", "Backslash"},    {"]", "BracketRight"}, {"`", "Backquote"},
      {keyName::kLeftArrow, "ArrowLeft"}, {keyName::kUpArrow, "ArrowUp"},
      {keyName::kRightArrow, "ArrowRight"}, {keyName::kDownArrow, "ArrowDown"},
      {keyName::kHome, "Home"}, {keyName::kEnd, "End"}, {keyName::kPageUp, "PageUp"},
      {keyName::kPageDown, "PageDown"}, {keyName::kReturn, "Enter"}, {keyName::kEnter, "Enter"},
      {keyName::kEscape, "Escape"}, {keyName::kTab, "Tab"}, {keyName::kSpace, "Space"},
      {keyName::kDeleteBackward, "Backspace"}, {keyName::kDeleteForward, "Delete"},
      {keyName::kCtrl, "ControlLeft"}, {keyName::kShift, "ShiftLeft"}, {keyName::kAlt, "AltLeft"},
      {keyName::kSuper, "MetaLeft"}, {"a", ""}, {"+", ""}, {"é", ""}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gioKeyToCode(c.name, false), c.code) << '"' << c.name << '"';
  // Command is the one name here checked with both values of the flag: true gives the Meta key,
  // false the Control key.
  EXPECT_EQ(gioKeyToCode(keyName::kCommand, true), "MetaLeft");
  EXPECT_EQ(gioKeyToCode(keyName::kCommand, false), "ControlLeft");
}

TEST(KeyCodesTest, ModifierCodesInOrderWithoutDuplicates) {
  EXPECT_EQ(modCodes(kModCtrl | kModShift | kModAlt, false),
            (std::vector<std::string>{"ControlLeft", "ShiftLeft", "AltLeft"}));
  // With the flag false, Command and Ctrl both become ControlLeft, so two bits give one entry;
  // with it true they stay apart.
  EXPECT_EQ(modCodes(kModCommand | kModCtrl, false), (std::vector<std::string>{"ControlLeft"}));
  EXPECT_EQ(modCodes(kModCommand | kModCtrl, true), (std::vector<std::string>{"ControlLeft", "MetaLeft"}));
  EXPECT_EQ(modCodes(kModCommand | kModSuper, true), (std::vector<std::string>{"MetaLeft"}));
  // The list order is fixed by the function: Shift comes before Meta although the mask names Super
  // first.
  EXPECT_EQ(modCodes(kModSuper | kModShift, false), (std::vector<std::string>{"ShiftLeft", "MetaLeft"}));
  EXPECT_TRUE(modCodes(0, true).empty());
}

TEST(KeyCodesTest, RoutingOfKeyPresses) {
  struct Case {
    std::string_view name;
    modifierSet modifiers;
    // When false, no row expects shortcut or cad; fullscreen still works, and the plain zoom and
    // arrow keys turn into viewOnly.
    bool control;
    keyRoute route;
  };
  // Neighbouring rows differ in one input to pin each condition. F with Ctrl and Alt is
  // fullscreen, but with Ctrl alone it is an ordinary shortcut. Space has a code yet routes to
  // none until Alt is held, while Return is a shortcut unmodified.
  const Case cases[] = {
      {"F", kModCtrl | kModAlt, true, keyRoute::fullscreen},
      {"F", kModCtrl | kModAlt | kModShift, false, keyRoute::fullscreen},
      {"F", kModCtrl, true, keyRoute::shortcut},
      {keyName::kDeleteForward, kModCtrl | kModAlt, true, keyRoute::cad},
      {keyName::kDeleteForward, kModCtrl | kModAlt, false, keyRoute::none},
      {"A", 0, true, keyRoute::none},            // typed: arrives as text
      {"A", kModShift, true, keyRoute::none},    // Shift alone does not make a shortcut
      {"A", kModCtrl, true, keyRoute::shortcut},
      {"A", kModCommand, true, keyRoute::shortcut},
      {"A", kModSuper, true, keyRoute::shortcut},
      {keyName::kSpace, 0, true, keyRoute::none},
      {keyName::kSpace, kModAlt, true, keyRoute::shortcut},
      {keyName::kReturn, 0, true, keyRoute::shortcut},
      {keyName::kTab, 0, true, keyRoute::shortcut},
      {keyName::kEscape, 0, true, keyRoute::shortcut},
      {keyName::kLeftArrow, 0, true, keyRoute::shortcut},
      {"F5", 0, true, keyRoute::shortcut},
      {"F13", 0, true, keyRoute::none},          // no code
      {"+", 0, false, keyRoute::viewOnly},
      {"-", 0, false, keyRoute::viewOnly},
      {"=", 0, false, keyRoute::viewOnly},
      {keyName::kDownArrow, 0, false, keyRoute::viewOnly},
      {"A", kModCtrl, false, keyRoute::none},
      {"+", 0, true, keyRoute::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routeScreenKey(c.name, c.modifiers, c.control), c.route)
        << '"' << c.name << "\" modifiers " << int(c.modifiers) << " control " << c.control;
  }
}

TEST(KeyCodesTest, HeldModifiersAreReleasedInByteOrder) {
  // Shift is pressed before Alt, so replaying the press order would fail the final comparison.
  heldMods held;
  held.press("ShiftLeft");
  held.press("AltLeft");
  held.press("ControlLeft");
  // A repeated press must not add a second entry, hence three held keys after four presses.
  held.press("AltLeft");
  EXPECT_EQ(held.size(), 3u);
  held.release("ControlLeft");
  std::vector<std::pair<std::string, bool>> sent;
  held.releaseAll([&](const std::string& code, bool down) { sent.emplace_back(code, down); });
  // ControlLeft was already released, so it gets no second key-up; "AltLeft" sorts before
  // "ShiftLeft" because A precedes S.
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{{"AltLeft", false}, {"ShiftLeft", false}}));
  EXPECT_TRUE(held.empty());
}

}  // namespace
