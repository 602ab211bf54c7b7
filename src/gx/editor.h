// A single-line text editor over Dear ImGui's InputTextWithHint.
//
//   gx::Editor field({.submit = true, .filter = "0123456789"});
//   ...each frame:
//   while (auto e = field.nextEvent()) {
//     if (e->kind == gx::EditorEvent::Submit) connect(e->text);
//   }
//   field.layout(ctx, {.sizeSp = 12, .text = ink, .hint = muted, .selection = accent.withAlpha(64)}, T("ID or address"));
//
// Behaviour: Enter never inserts a new line; with `submit` it reports Submit (and the field keeps
// the focus), without it Enter does nothing. Escape never reverts the text: it reports Escape and
// the caller decides (a filter field clears itself). Typed and pasted characters outside `filter`
// (when it is not empty) are dropped, and so is text past maxBytes. With a `mask` (one character,
// "•") the text shows as that character and cannot be copied out.
//
// Events reach the caller on the frame after the one that drew the field; the window asks for that
// frame itself. The pointer reaches the field only when it is the topmost area under the pointer,
// so a dialog drawn over a field keeps its clicks.
//
// Thread: the window's UI thread. An Editor is kept across frames in its widget's state; drawing
// it keeps it alive until the end of that frame.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gx/fonts.h"
#include "gx/geom.h"
#include "gx/ops.h"

namespace gx {

class Context;
class WindowCore;

struct EditorOptions {
  bool submit = false;
  std::string mask{};   // "" or one character, usually "•"
  std::string filter{}; // the characters allowed; empty: all
  size_t maxBytes = 4096;
  bool readOnly = false;
};

struct EditorEvent {
  enum Kind { Change, Submit, Escape };
  Kind kind = Change;
  std::string text{};  // the text after the event
};

struct EditorStyle {
  Font font{};
  float sizeSp = 12;
  Color text = kBlack;
  Color hint = {128, 128, 128, 255};
  Color selection = {16, 150, 215, 64};
};

class EditorState;

class Editor {
 public:
  Editor();
  explicit Editor(EditorOptions options);

  // Options may change between frames (reveal a masked field by clearing `mask`).
  EditorOptions& options();
  const EditorOptions& options() const;

  const std::string& text() const;
  // Replaces the text (also while the field is being edited; the caret goes to the end).
  void setText(std::string_view text);
  // Takes the key focus on the next frame that draws the field.
  void focus();
  // Being edited after the last frame, or about to be.
  bool focused() const;
  void selectAll();
  // The next time the field takes the focus (a click, Tab or focus()), its whole text is
  // selected as it takes it, so that what is typed then replaces the text. Once.
  void selectAllOnNextFocus();
  // Until setText replaces the text, the first edit a person makes while the field is masked
  // replaces all of it: what is typed or pasted becomes the text, a deletion empties it. For text
  // the program put in a masked field, which the person cannot see to edit; it holds also when the
  // field had the focus already as the text went in. Any first edit, masked or not, ends it.
  void replaceOnFirstEdit();
  // Whether a character was typed or pasted into the field since setText last replaced its text
  // (or since it was made): text the program put there that nobody typed over.
  bool typedSinceSet() const;

  // The oldest event not yet read.
  std::optional<EditorEvent> nextEvent();
  // Removes the unread events of one kind, leaving the others in order, and returns how many
  // there were (a field that handles Escape itself takes its Escape events this way).
  int takeEvents(EditorEvent::Kind kind);

  // Lays out the field: one line high, as wide as its text or hint and at least cs.min.x.
  Dims layout(Context& ctx, const EditorStyle& style, std::string_view hint);

  // The field's input tag (its hit area).
  Tag tag() const;

 private:
  std::shared_ptr<EditorState> state_;
};

}  // namespace gx
