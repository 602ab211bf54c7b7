/*
 * Sorts a window's raw input into event lists per tag, which are read until the next frame clears
 * them. A frame calls beginFrame, then route for the raw events in order, then finishRouting;
 * setAreas later swaps in the areas that the following input is tested against. hitList decides
 * which areas a point reaches, and deliver converts the position and stores the event. Hover, held
 * buttons, the grab and the focus outlive the frame, so a drag can span many.
 */
#include "gx/router.h"

#include <algorithm>

#include "base/utf8.h"

namespace gx {

namespace {
// A map that grew past this many stale tags is dropped instead of cleared entry by entry.
constexpr size_t kMaxRememberedTags = 4096;

// Empties the lists but keeps the entries, so their storage can be reused in the next frame.
template <class Map>
void clearValues(Map& map) {
  if (map.size() > kMaxRememberedTags) {
    map.clear();
    return;
  }
  for (auto& [tag, values] : map) values.clear();
}

bool contains(const std::vector<Tag>& tags, Tag tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

}  // namespace

// Areas come bottom first, so later entries overwrite earlier ones and a tag used twice maps to
// its topmost area. Pointers obtained from areaOf end here.
void Router::setAreas(std::vector<HitArea> areas) {
  areas_ = std::move(areas);
  lastAreaOfTag_.clear();
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i].tag != nullptr) lastAreaOfTag_[areas_[i].tag] = i;
  }
}

void Router::beginFrame(base::SteadyTime now) {
  now_ = now;
  clearValues(pointerEvents_);
  clearValues(keyEvents_);
  clearValues(textEvents_);
  clearValues(inputEvents_);
  windowKeys_.clear();
}

// Collects indices from the top down and stops after the first opaque area. With a pass-through
// area 1 over a row 0 the result is 1, 0; were area 1 opaque, it would be 1 alone. An opaque area
// without a tag blocks those below it too.
void Router::hitList(PointF p, std::vector<size_t>& out) const {
  out.clear();
  // Tests before decrementing, so the unsigned index reaches 0 without wrapping and an empty list
  // is skipped.
  for (size_t i = areas_.size(); i-- > 0;) {
    const HitArea& area = areas_[i];
    if (!area.rect.contains(p)) continue;
    out.push_back(i);
    if (!area.passThrough) break;
  }
}

std::vector<Tag> Router::tagsAt(PointF p) const {
  std::vector<size_t> list;
  hitList(p, list);
  std::vector<Tag> tags;
  for (size_t i : list) {
    if (areas_[i].tag != nullptr && !contains(tags, areas_[i].tag)) tags.push_back(areas_[i].tag);
  }
  return tags;
}

const HitArea* Router::areaOf(Tag tag) const {
  auto it = lastAreaOfTag_.find(tag);
  return it == lastAreaOfTag_.end() ? nullptr : &areas_[it->second];
}

// Takes the event by value, because the local position and the inside flag differ from tag to tag.
void Router::deliver(Tag tag, PointerEvent e) {
  if (tag == nullptr) return;
  if (const HitArea* area = areaOf(tag)) {
    // A pointer at window (120, 80) over an area with origin (100, 50) is at local (20, 30).
    e.pos = e.windowPos - area->origin;
    e.inside = area->rect.contains(e.windowPos);
    // Another area of the same tag may hold the point.
    if (!e.inside) {
      for (const HitArea& a : areas_) {
        if (a.tag == tag && a.rect.contains(e.windowPos)) {
          e.inside = true;
          break;
        }
      }
    }
  } else {
    // A grabbed or formerly hovered tag may have no area any more. It still gets its Release or
    // Leave, with the position left in window coordinates.
    e.pos = e.windowPos;
    e.inside = false;
  }
  // Stored twice: once by kind, once in the list that keeps the arrival order across kinds.
  pointerEvents_[tag].push_back(e);
  inputEvents_[tag].push_back({.kind = InputEvent::Pointer, .pointer = e});
}

void Router::setKeyTarget(Tag tag) {
  if (tag == keyTarget_) return;
  if (keyTarget_ != nullptr) inputEvents_[keyTarget_].push_back({.kind = InputEvent::Focus, .focused = false});
  if (tag != nullptr) inputEvents_[tag].push_back({.kind = InputEvent::Focus, .focused = true});
  keyTarget_ = tag;
}

// Compares the tags under the pointer with those of the last call and sends Leave to the ones
// gone, then Enter to the new ones. Outside the window the new list stays empty, so all hovered
// tags get a Leave.
void Router::updateHover(base::SteadyTime time) {
  std::vector<Tag> now;
  if (inWindow_) {
    hitList(pointer_, scratch_);
    for (size_t i : scratch_) {
      Tag tag = areas_[i].tag;
      if (tag != nullptr && !contains(now, tag)) now.push_back(tag);
    }
  }
  PointerEvent base;
  base.windowPos = pointer_;
  base.buttons = buttons_;
  base.mods = mods_;
  base.time = time;
  for (Tag tag : hovered_) {
    if (contains(now, tag)) continue;
    PointerEvent e = base;
    e.kind = PointerKind::Leave;
    deliver(tag, e);
  }
  for (Tag tag : now) {
    if (contains(hovered_, tag)) continue;
    PointerEvent e = base;
    e.kind = PointerKind::Enter;
    deliver(tag, e);
  }
  // Keeps the topmost-first order, which pointerTarget relies on.
  hovered_ = std::move(now);
}

void Router::route(const RawEvent& raw, bool keysToEditor) {
  PointerEvent e;
  e.windowPos = raw.pos;
  e.buttons = buttons_;
  e.mods = mods_;
  e.time = raw.time;
  switch (raw.kind) {
    case RawEvent::PointerMove: {
      pointer_ = raw.pos;
      inWindow_ = true;
      // Comes before the move itself, so a tag sees Enter ahead of its first Move.
      updateHover(raw.time);
      e.windowPos = pointer_;
      if (buttons_ != 0) {
        e.kind = PointerKind::Drag;
        // A drag stays with the tags that took the press, wherever the pointer is now.
        for (Tag tag : grab_) deliver(tag, e);
      } else {
        e.kind = PointerKind::Move;
        for (Tag tag : hovered_) deliver(tag, e);
      }
      return;
    }
    case RawEvent::PointerButton: {
      pointer_ = raw.pos;
      e.windowPos = pointer_;
      e.button = raw.button;
      if (raw.down) {
        if ((buttons_ & raw.button) != 0) return;  // already down
        // The first button down picks the grab; further buttons go to the same tags until all are
        // up.
        if (buttons_ == 0) {
          grab_.clear();
          hitList(pointer_, scratch_);
          for (size_t i : scratch_) {
            Tag tag = areas_[i].tag;
            if (tag != nullptr && !contains(grab_, tag)) grab_.push_back(tag);
          }
        }
        buttons_ |= raw.button;
        e.kind = PointerKind::Press;
        e.buttons = buttons_;
        for (Tag tag : grab_) deliver(tag, e);
        return;
      }
      if ((buttons_ & raw.button) == 0) return;  // a release we never saw pressed
      // Press reports the buttons with the new one included, Release with it already removed.
      buttons_ &= uint8_t(~raw.button);
      e.kind = PointerKind::Release;
      e.buttons = buttons_;
      for (Tag tag : grab_) deliver(tag, e);
      if (buttons_ == 0) grab_.clear();
      return;
    }
    case RawEvent::PointerScroll: {
      pointer_ = raw.pos;
      e.windowPos = pointer_;
      e.kind = PointerKind::Scroll;
      e.scroll = raw.scroll;
      // The topmost scrollable area under the pointer, also below opaque areas: a list scrolls
      // when the wheel turns over one of its rows.
      for (size_t i = areas_.size(); i-- > 0;) {
        if (areas_[i].scroll && areas_[i].tag != nullptr && areas_[i].rect.contains(pointer_)) {
          deliver(areas_[i].tag, e);
          return;
        }
      }
      return;
    }
    case RawEvent::PointerLeftWindow:
      // Buttons and grab stay as they are, so a press can continue outside the window.
      inWindow_ = false;
      updateHover(raw.time);
      return;
    case RawEvent::FocusChange:
      windowFocused_ = raw.down;
      if (raw.down) return;
      // Losing the window focus ends any press: the release will never come.
      if (buttons_ != 0) {
        // Sent before the grab is cleared, or nobody would receive it.
        e.kind = PointerKind::Cancel;
        e.buttons = 0;
        for (Tag tag : grab_) deliver(tag, e);
      }
      buttons_ = 0;
      mods_ = 0;
      grab_.clear();
      return;
    case RawEvent::KeyChange: {
      mods_ = raw.mods;
      KeyEvent key{.key = raw.key, .mods = raw.mods, .press = raw.down, .repeat = raw.repeat};
      // Recorded ahead of the test below, so window keys include those left to an editor or sent
      // while nothing has the focus.
      windowKeys_.push_back(key);
      // The releases a platform makes up for the keys held as the window lost the keyboard reach
      // no tag: its focus loss stood for them.
      if (!keysToEditor && focus_ != nullptr && windowFocused_) {
        keyEvents_[focus_].push_back(key);
        inputEvents_[focus_].push_back({.kind = InputEvent::Key, .key = key});
      }
      return;
    }
    case RawEvent::Text: {
      if (keysToEditor || focus_ == nullptr || !windowFocused_) return;
      base::appendUtf8(textEvents_[focus_], raw.ch);
      std::vector<InputEvent>& events = inputEvents_[focus_];
      // Consecutive characters share one event until another kind comes between: a, b, a key, then
      // c gives "ab", the key and "c", while textEvents_ holds "abc".
      if (events.empty() || events.back().kind != InputEvent::Text) events.push_back({.kind = InputEvent::Text});
      base::appendUtf8(events.back().text, raw.ch);
      return;
    }
  }
}

void Router::finishRouting() { updateHover(now_); }

// Looks the tag up without creating an entry; an unknown tag reads as empty. The view points into
// the router's storage, so it must not be kept past the next routed event or beginFrame.
std::span<const PointerEvent> Router::pointerEvents(Tag tag) const {
  auto it = pointerEvents_.find(tag);
  if (it == pointerEvents_.end()) return {};
  return it->second;
}

std::span<const KeyEvent> Router::keyEvents(Tag tag) const {
  auto it = keyEvents_.find(tag);
  if (it == keyEvents_.end()) return {};
  return it->second;
}

std::string_view Router::textEvents(Tag tag) const {
  auto it = textEvents_.find(tag);
  if (it == textEvents_.end()) return {};
  return it->second;
}

std::span<const InputEvent> Router::inputEvents(Tag tag) const {
  auto it = inputEvents_.find(tag);
  if (it == inputEvents_.end()) return {};
  return it->second;
}

bool Router::hovered(Tag tag) const { return contains(hovered_, tag); }
bool Router::grabbing(Tag tag) const { return contains(grab_, tag); }

Tag Router::pointerTarget() const {
  const std::vector<Tag>& tags = buttons_ != 0 ? grab_ : hovered_;
  // An area that lets events through (a list's wheel area laid over its rows) does not hide the
  // area under it.
  for (Tag tag : tags) {
    const HitArea* area = areaOf(tag);
    // A grabbed tag whose area is gone counts as opaque and keeps the pointer.
    if (area == nullptr || !area->passThrough) return tag;
  }
  // When all the tags are pass-through, the topmost takes the input.
  return tags.empty() ? nullptr : tags.front();
}

Cursor Router::cursor() const {
  if (!inWindow_) return Cursor::Default;
  std::vector<size_t> list;
  hitList(pointer_, list);
  for (size_t i : list) {
    // An area with the default cursor defers to those below it, as far as hitList reaches.
    if (areas_[i].cursor != Cursor::Default) return areas_[i].cursor;
  }
  return Cursor::Default;
}

}  // namespace gx
