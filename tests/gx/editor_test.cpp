// The line editor: filters for typed and pasted text, Enter and Escape, the mask, text set
// while editing, and the pointer kept from a field covered by something on top.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gx/clickable.h"
#include "gx/editor.h"
#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/ordered_input.h"
#include "gx/list.h"

namespace gx {
namespace {

struct Field {
  Editor editor;
  std::vector<EditorEvent> events;
  bool coverWithClickable = false;
  Clickable cover;

  explicit Field(EditorOptions options) : editor(std::move(options)) {}

  void frame(Frame& f) {
    Context& ctx = f.context();
    while (auto e = editor.nextEvent()) events.push_back(*e);
    auto at = ctx.ops.pushOffset({10, 10});
    Context row = ctx.withConstraints({{200, 0}, {200, 100}});
    editor.layout(row, {.sizeSp = 14}, "hint");
    if (coverWithClickable) {
      cover.layout(ctx, [](Context&) { return Dims{300, 100, 0}; });
    }
  }
  FrameHandler handler() {
    return [this](Frame& f) { frame(f); };
  }
  bool has(EditorEvent::Kind kind) const {
    for (const auto& e : events) {
      if (e.kind == kind) return true;
    }
    return false;
  }
};

// Draws the field once and clicks into it so it is being edited.
void startEditing(Harness& h, Field& field) {
  h.frame(field.handler());
  h.click({20, 15});
  h.settle(field.handler());
  ASSERT_TRUE(field.editor.focused());
}

TEST(Editor, DigitsOnlyDropsLettersTypedAndPasted) {
  Harness h;
  Field field({.filter = "0123456789"});
  startEditing(h, field);
  h.type("12ab3");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "123");
  h.clipboardText = "4x5 6";
  h.key(Key::V, kModCtrl);
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "123456");
  EXPECT_TRUE(field.has(EditorEvent::Change));
}

TEST(Editor, EscapeKeepsTheTextAndIsReported) {
  Harness h;
  Field field({});
  startEditing(h, field);
  h.type("hello");
  h.settle(field.handler());
  h.key(Key::Escape);
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "hello");
  EXPECT_TRUE(field.has(EditorEvent::Escape));
  // Typing goes on in the same field.
  h.type("!");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "hello!");
}

TEST(Editor, EnterSubmitsWithoutANewLineAndKeepsTheFocus) {
  struct Case {
    bool submit;
    bool expectSubmit;
  };
  for (Case c : {Case{true, true}, Case{false, false}}) {
    Harness h;
    Field field({.submit = c.submit});
    startEditing(h, field);
    h.type("10.0.0.1");
    h.key(Key::Enter);
    h.settle(field.handler());
    EXPECT_EQ(field.editor.text(), "10.0.0.1");
    EXPECT_EQ(field.has(EditorEvent::Submit), c.expectSubmit);
    if (c.expectSubmit) {
      EXPECT_EQ(field.events.back().text, "10.0.0.1");
    }
    EXPECT_TRUE(field.editor.focused());
    h.type("2");
    h.settle(field.handler());
    EXPECT_EQ(field.editor.text(), "10.0.0.12");
  }
}

TEST(Editor, MaskedTextCannotBeCopiedOut) {
  Harness h;
  Field field({.mask = "•"});
  startEditing(h, field);
  h.type("secret");
  h.settle(field.handler());
  h.clipboardText = "before";
  h.key(Key::A, kModCtrl);
  h.settle(field.handler());
  h.key(Key::C, kModCtrl);
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "secret");
  EXPECT_EQ(h.clipboardText, "before");
  // The same field unmasked copies.
  field.editor.options().mask.clear();
  h.key(Key::A, kModCtrl);
  h.settle(field.handler());
  h.key(Key::C, kModCtrl);
  h.settle(field.handler());
  EXPECT_EQ(h.clipboardText, "secret");
}

// The glyphs (and the caret) a frame drew, as their places in the font atlas, sorted.
std::vector<std::pair<float, float>> glyphsDrawn(const Harness& h) {
  std::vector<std::pair<float, float>> out;
  const ImDrawData* data = h.drawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.uv.x != 0 || v.uv.y != 0) out.emplace_back(v.uv.x, v.uv.y);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An empty masked field shows its hint as text, as an unmasked one does, not as a row of masks
// that looks filled in; what is typed in it is masked, idle or being edited.
TEST(Editor, AMaskedFieldsHintIsDrawnAsTextAndItsTextAsMasks) {
  const auto drawn = [](const EditorOptions& options, const std::string& typed, bool editing) {
    Harness h;
    Field field(options);
    if (editing) startEditing(h, field);
    if (!typed.empty()) field.editor.setText(typed);
    h.settle(field.handler());
    h.frame(field.handler());
    return glyphsDrawn(h);
  };
  for (const bool editing : {false, true}) {
    const auto plainHint = drawn({}, "", editing);
    ASSERT_FALSE(plainHint.empty()) << "the hint draws glyphs";
    EXPECT_EQ(drawn({.mask = "•"}, "", editing), plainHint) << (editing ? "being edited" : "idle");
    EXPECT_NE(drawn({.mask = "•"}, "hint", editing), drawn({}, "hint", editing))
        << "text that reads like the hint is masked " << (editing ? "while edited" : "when idle");
  }
}

TEST(Editor, SetTextWhileEditingReplacesTheText) {
  Harness h;
  Field field({});
  startEditing(h, field);
  h.type("abc");
  h.settle(field.handler());
  field.editor.setText("");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "");
  h.type("x");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "x");
}

// Text typed or pasted over what the program put in counts as typed, even when it reads the
// same; text set by the program, also while the field is edited, does not. A rejected
// character is nothing typed.
TEST(Editor, TypedSinceSetTellsTypedTextFromTextSetByTheProgram) {
  Harness h;
  Field field({.filter = "0123456789"});
  field.editor.setText("739512");
  startEditing(h, field);
  EXPECT_FALSE(field.editor.typedSinceSet()) << "a click types nothing";
  h.type("x");
  h.settle(field.handler());
  EXPECT_FALSE(field.editor.typedSinceSet());
  field.editor.selectAll();
  h.settle(field.handler());
  h.type("739512");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "739512");
  EXPECT_TRUE(field.editor.typedSinceSet());

  field.editor.setText("111");
  h.settle(field.handler());
  EXPECT_FALSE(field.editor.typedSinceSet());
  h.clipboardText = "2";
  h.key(Key::V, kModCtrl);
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "1112");
  EXPECT_TRUE(field.editor.typedSinceSet());
}

TEST(Editor, FieldUnderAClickableDoesNotTakeThePointer) {
  Harness h;
  Field field({});
  field.coverWithClickable = true;
  h.frame(field.handler());
  h.click({20, 15});
  h.settle(field.handler());
  EXPECT_FALSE(field.editor.focused());
  // Code can still give it the focus.
  field.editor.focus();
  h.settle(field.handler());
  h.type("ok");
  h.settle(field.handler());
  EXPECT_EQ(field.editor.text(), "ok");
}

TEST(Editor, FieldInsideAListTakesThePointer) {
  Harness h;
  Field field({});
  List list;
  auto ui = [&](Frame& f) {
    Context ctx = f.context().withConstraints({{0, 0}, {300, 200}});
    list.layout(ctx, 1, [&](Context& c, int) { return field.editor.layout(c, {.sizeSp = 14}, "hint"); });
  };
  h.frame(ui);
  h.click({20, 8});  // the list's wheel area lies over the field and lets the click through
  h.settle(ui);
  EXPECT_TRUE(field.editor.focused());
  h.type("ok");
  h.settle(ui);
  EXPECT_EQ(field.editor.text(), "ok");
}

TEST(Editor, FocusingATagEndsEditing) {
  Harness h;
  Field field({});
  startEditing(h, field);
  int tag = 0;
  h.settle([&](Frame& f) {
    f.context().focus(&tag);
    field.frame(f);
  });
  EXPECT_FALSE(field.editor.focused());
  std::string text;
  h.type("q");
  h.settle([&](Frame& f) {
    text += f.context().textEvents(&tag);
    field.frame(f);
  });
  EXPECT_EQ(text, "q");
  EXPECT_EQ(field.editor.text(), "");
}

// Clicking into a field takes the keys from the tag that had them: its ordered input ends with
// the focus loss, after the text it still received.
TEST(Editor, EditingTakesTheKeyFocusFromTheTagsOrderedInput) {
  Harness h;
  Field field({});
  int tag = 0;
  std::vector<std::string> seen;
  auto ui = [&](Frame& f) {
    for (const InputEvent& e : inputEvents(f.context(), &tag)) {
      if (e.kind == InputEvent::Text) seen.push_back("text " + e.text);
      if (e.kind == InputEvent::Focus) seen.push_back(e.focused ? "focus gained" : "focus lost");
    }
    field.frame(f);
  };
  h.settle([&](Frame& f) {
    f.context().focus(&tag);
    ui(f);
  });
  h.type("xy");
  h.settle(ui);
  h.click({20, 15});
  h.settle(ui);
  ASSERT_TRUE(field.editor.focused());
  h.type("q");
  h.settle(ui);
  EXPECT_EQ(seen, (std::vector<std::string>{"focus gained", "text xy", "focus lost"}));
  EXPECT_EQ(field.editor.text(), "q");
}

TEST(Editor, LongTextIsCappedAtMaxBytes) {
  Harness h;
  Field field({.maxBytes = 8});
  startEditing(h, field);
  h.type("0123456789abcdef");
  h.settle(field.handler());
  EXPECT_LE(field.editor.text().size(), 8u);
  field.editor.setText(std::string(100, 'x'));
  EXPECT_EQ(field.editor.text().size(), 8u);
}

}  // namespace
}  // namespace gx
