// The shared state behind gx::Editor, used by the editor and by the frame's flush. Internal.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "gx/editor.h"

namespace gx {

class EditorState : public std::enable_shared_from_this<EditorState> {
 public:
  // Events kept for the caller at most; older ones are dropped.
  static constexpr size_t kMaxEvents = 64;

  EditorOptions options;
  std::string text{};
  std::optional<std::string> pendingText;  // set while being edited, applied inside ImGui
  std::deque<EditorEvent> events;
  bool focusRequested = false;
  bool selectAllRequested = false;
  bool selectOnNextFocus = false;  // select the whole text when the field next takes the focus
  bool typed = false;              // a character went in since the last setText
  bool replaceOnEdit = false;      // the first edit replaces the whole text (while masked)
  std::string typedThisFrame{};    // what went in this frame while replaceOnEdit holds
  bool active = false;          // being edited after the last flush
  bool pendingSubmit = false;   // Enter arrived this frame
  bool refocus = false;         // keep the focus after Dear ImGui let it go
  EditorStyle style{};
  std::string hint{};
  FontRef font{};
  uint64_t drawnFrame = 0;
  std::u32string allowed;
  std::string allowedSource{};

  void push(EditorEvent::Kind kind);
  // Called with Dear ImGui's edit buffer after this frame's keys went in: a first edit of text
  // that is to be replaced leaves only what was typed (nothing, for a deletion).
  void replaceIfEdited(ImGuiInputTextCallbackData* data);
  bool accepts(char32_t c);
  // Draws the field through Dear ImGui inside the frame's host window at `rect` (window pixels).
  void draw(WindowCore& core, RectF rect, bool pointerAllowed);

 private:
  // The hint of an empty masked field, as text over the field's rectangle (screen positions).
  void drawHint(ImVec2 min, ImVec2 max) const;
};

}  // namespace gx
