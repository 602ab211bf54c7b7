// The input router of one window: turns the window's raw input into per-tag events over the
// hit areas of the previous frame. See gx/input.h for the rules widgets rely on.
//
// Thread: the window's UI thread only.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gx/input.h"
#include "gx/ops.h"
#include "gx/ordered_input.h"

namespace gx {

// One hit area as the last frame's flush registered it, in window pixels.
struct HitArea {
  RectF rect{};     // clipped
  PointF origin{};  // the area's local (0, 0)
  Tag tag = nullptr;
  bool passThrough = false;
  bool scroll = false;
  Cursor cursor = Cursor::Default;
};

// Raw input as the platform delivers it, in order.
struct RawEvent {
  enum Kind : uint8_t { PointerMove, PointerButton, PointerScroll, PointerLeftWindow, KeyChange, Text, FocusChange };
  Kind kind = PointerMove;
  PointF pos{};
  uint8_t button = 0;  // kButtonPrimary, ...
  bool down = false;   // button or key pressed; focus gained
  PointF scroll{};       // pixels
  Key key = Key::Unknown;
  uint8_t mods = 0;
  bool repeat = false;
  char32_t ch = 0;
  base::SteadyTime time{};
};

class Router {
 public:
  // The areas registered by the frame that just ended, bottom first.
  void setAreas(std::vector<HitArea> areas);
  const std::vector<HitArea>& areas() const { return areas_; }

  // Starts a frame: forgets the previous frame's events.
  void beginFrame(base::SteadyTime now);
  // Routes one raw event. While `keysToEditor` is set, keys and text are left to the editor
  // and only recorded as window keys.
  void route(const RawEvent& e, bool keysToEditor);
  // After routing: recomputes what lies under the pointer (the areas may have moved).
  void finishRouting();

  std::span<const PointerEvent> pointerEvents(Tag tag) const;
  std::span<const KeyEvent> keyEvents(Tag tag) const;
  std::string_view textEvents(Tag tag) const;
  // The tag's pointer, key, text and focus events in arrival order.
  std::span<const InputEvent> inputEvents(Tag tag) const;
  std::span<const KeyEvent> windowKeys() const { return windowKeys_; }
  // The tag that keys and text go to now (nullptr: none, or an editor has them). A change puts
  // a focus loss into the old tag's list and a gain into the new one's, where the input stands.
  void setKeyTarget(Tag tag);
  Tag keyTarget() const { return keyTarget_; }

  bool hovered(Tag tag) const;
  bool grabbing(Tag tag) const;
  // The frame that just ended registered a hit area for the tag.
  bool hasArea(Tag tag) const { return areaOf(tag) != nullptr; }
  // The tags a press at `p` goes to over the current areas, topmost first: the topmost area
  // holding the point and, through pass-through areas, those below it down to an opaque one.
  std::vector<Tag> tagsAt(PointF p) const;
  // The tag that pointer input goes to first: the grab's top tag while a button is held, else
  // the topmost tagged area under the pointer; pass-through areas yield to a tag below them.
  Tag pointerTarget() const;
  Cursor cursor() const;
  PointF pointer() const { return pointer_; }
  bool pointerInWindow() const { return inWindow_; }
  uint8_t buttons() const { return buttons_; }
  uint8_t mods() const { return mods_; }
  // The window has the keyboard (its last focus change was a gain; so at the start): keys and
  // text only reach a tag while it does.
  bool windowFocused() const { return windowFocused_; }

  void setFocus(Tag tag) { focus_ = tag; }
  Tag focus() const { return focus_; }

 private:
  void hitList(PointF p, std::vector<size_t>& out) const;
  void deliver(Tag tag, PointerEvent e);
  void updateHover(base::SteadyTime time);
  const HitArea* areaOf(Tag tag) const;

  std::vector<HitArea> areas_;
  std::unordered_map<Tag, size_t> lastAreaOfTag_;
  std::unordered_map<Tag, std::vector<PointerEvent>> pointerEvents_;
  std::unordered_map<Tag, std::vector<KeyEvent>> keyEvents_;
  std::unordered_map<Tag, std::string> textEvents_;
  std::unordered_map<Tag, std::vector<InputEvent>> inputEvents_;
  std::vector<KeyEvent> windowKeys_;
  std::vector<Tag> hovered_;
  std::vector<Tag> grab_;
  std::vector<size_t> scratch_;
  PointF pointer_{};
  bool inWindow_ = false;
  uint8_t buttons_ = 0;
  uint8_t mods_ = 0;
  Tag focus_ = nullptr;
  bool windowFocused_ = true;
  Tag keyTarget_ = nullptr;  // as the tags' input lists last reported it
  base::SteadyTime now_{};
};

}  // namespace gx
