// Input fields (kinds, masks, filters, Escape), the list that shows its scroll indicator only
// after it overflowed, and the toast.
#include "viewerapp/kit/input.h"

#include <imgui.h>

#include "gx/layout.h"

#include "kit_fixture.h"
#include "viewerapp/kit/list_toast.h"

namespace viewerapp::testing_kit {
namespace {

using gx::detail::OpKind;
using namespace std::chrono_literals;

using InputTest = KitTest;

TEST_F(InputTest, SetupGivesEachKindItsOptions) {
  struct Case {
    inputKind kind;
    bool submit;
    std::string_view mask, filter;
    bool numeric;
  };
  const Case cases[] = {
      {kInputPlain, false, "", "", false},          {kInputSubmit, true, "", "", false},
      {kInputSecret, false, "•", "", false},        {kInputAddress, true, "", kAddressCharacters, false},
      {kInputDigits, false, "", "0123456789", true}, {kInputEscapeClears, false, "", "", false},
  };
  for (const Case& c : cases) {
    zvnInput field;
    field.setup(c.kind);
    EXPECT_EQ(field.editor.options().submit, c.submit) << int(c.kind);
    EXPECT_EQ(field.editor.options().mask, c.mask) << int(c.kind);
    EXPECT_EQ(field.editor.options().filter, c.filter) << int(c.kind);
    EXPECT_EQ(field.numericHint(), c.numeric) << int(c.kind);
  }
  zvnInput secret, plain;
  secret.setup(kInputSecret);
  plain.setup(kInputSubmit);
  secret.reveal(true);
  plain.reveal(true);
  EXPECT_EQ(secret.editor.options().mask, "");
  EXPECT_EQ(plain.editor.options().mask, "");
  plain.editor.options().mask = "*";
  plain.reveal(false);  // other kinds are left alone
  EXPECT_EQ(plain.editor.options().mask, "*");
  secret.reveal(false);
  EXPECT_EQ(secret.editor.options().mask, "•");
}

// A field drawn at the top left of a 300 px wide window, clicked into so it is being edited.
struct FieldRun {
  zvnInput field;
  gx::TextTheme th;
  std::vector<gx::EditorEvent> events;
  bool focusIt = false;

  explicit FieldRun(inputKind kind) { field.setup(kind); }
  gx::FrameHandler handler() {
    return [this](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {300, 200}});
      field.layout(th, "Hint", {}, {}, inputStyleHome(), ctx);
      while (auto e = field.editor.nextEvent()) events.push_back(*e);
    };
  }
  void startEditing(gx::Harness& h) {
    h.frame(handler());
    h.click({40, 20});
    h.settle(handler());
  }
  bool submitted() const {
    for (const auto& e : events) {
      if (e.kind == gx::EditorEvent::Submit) return true;
    }
    return false;
  }
};

// Whatever a target can be connected to is kept whole, typed or pasted: a host name, an IPv6
// literal with its brackets and zone, the "ws://" prefix, an ID typed in groups. Characters no
// target can hold are dropped.
TEST_F(InputTest, AddressFieldKeepsEveryTargetAndSubmitsOnEnter) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"files-01.Example.lan:9151", "files-01.Example.lan:9151"},
      {"[fe80::1a2b%eth0]:9150", "[fe80::1a2b%eth0]:9150"},
      {"fe80::BEEF", "fe80::BEEF"},
      {"ws://10.0.0.7:9200", "ws://10.0.0.7:9200"},
      {"123 456 7890", "123 456 7890"},
      {"my_host.local", "my_host.local"},
      {"10.0.0.7;rm -rf*", "10.0.0.7rm -rf"},
      {"h\xC3\xBCst,1@2", "hst12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const bool paste : {false, true}) {
      gx::Harness h({.size = {300, 200}});
      FieldRun run(kInputAddress);
      run.startEditing(h);
      ASSERT_TRUE(run.field.editor.focused());
      if (paste) {
        h.clipboardText = c.typed;
        h.key(gx::Key::V, gx::kModCtrl);
      } else {
        h.type(c.typed);
      }
      h.settle(run.handler());
      EXPECT_EQ(run.field.editor.text(), c.kept) << (paste ? "pasted" : "typed");
    }
  }
  gx::Harness h({.size = {300, 200}});
  FieldRun run(kInputAddress);
  run.startEditing(h);
  h.type("host-7");
  h.key(gx::Key::Enter);
  h.settle(run.handler());
  EXPECT_TRUE(run.submitted());
  EXPECT_EQ(run.field.editor.text(), "host-7");
}

// Text the program put into a masked field is invisible as text: the first focus selects it, so a
// key typed then replaces it. Only that first focus, only for text put in with prefill, and only
// for the secret kind: a visible field is edited where the person clicks.
TEST_F(InputTest, APrefilledSecretFieldIsReplacedByWhatIsTypedFirst) {
  struct Case {
    const char* what;
    inputKind kind;
    bool prefill;  // else setText
    const char* first;
    const char* second;  // after the focus went away and came back
  };
  const Case cases[] = {
      {"prefilled secret", kInputSecret, true, "42", "429"},
      {"secret set by the program", kInputSecret, false, "73951242", "739512429"},
      {"prefilled visible field", kInputSubmit, true, "73951242", "739512429"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gx::Harness h({.size = {300, 200}});
    FieldRun run(c.kind);
    if (c.prefill) {
      run.field.prefill("739512");
    } else {
      run.field.editor.setText("739512");
    }
    h.frame(run.handler());
    h.click({150, 20});
    h.type("4");  // in the frame that takes the focus, as a quick typist does
    h.settle(run.handler());
    h.type("2");
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), c.first);
    h.click({150, 150});  // beside the field: the focus goes
    h.settle(run.handler());
    ASSERT_FALSE(run.field.editor.focused());
    h.click({150, 20});
    h.settle(run.handler());
    h.type("9");
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), c.second);
  }
  // Taking the focus by Tab or by the program selects it all the same.
  gx::Harness h({.size = {300, 200}});
  FieldRun run(kInputSecret);
  run.field.prefill("739512");
  run.field.editor.focus();
  h.settle(run.handler());
  ASSERT_TRUE(run.field.editor.focused());
  h.type("11");
  h.settle(run.handler());
  EXPECT_EQ(run.field.editor.text(), "11");
}

// The program may fill a masked field that is being edited already (a tab's form fills the key as
// the address is completed, while the person has clicked into the key field): the focus it took
// selected nothing of that text, yet the first edit still replaces all of it, since the person
// cannot see what they would be editing. A shown key is edited where the caret is, and after the
// first edit the field is the person's: later keys join what they typed.
TEST_F(InputTest, TheFirstEditOfAPrefilledSecretReplacesItAlsoWhenTheFieldHadTheFocus) {
  struct Case {
    const char* what;
    bool revealed;
    std::function<void(gx::Harness&)> edit;
    const char* after;       // the first edit
    const char* afterMore;   // "9" typed next
  };
  const Case cases[] = {
      {"a key typed", false, [](gx::Harness& h) { h.type("4"); }, "4", "49"},
      {"a key pasted", false,
       [](gx::Harness& h) {
         h.clipboardText = "k3y";
         h.keyDown(gx::Key::LeftControl);
         h.key(gx::Key::V, gx::kModCtrl);
         h.keyUp(gx::Key::LeftControl);
       },
       "k3y", "k3y9"},
      {"a deletion", false, [](gx::Harness& h) { h.key(gx::Key::Backspace); }, "", "9"},
      {"a key typed while the key is shown", true, [](gx::Harness& h) { h.type("4"); }, "7395124", "73951249"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gx::Harness h({.size = {300, 200}});
    FieldRun run(kInputSecret);
    run.field.reveal(c.revealed);
    run.startEditing(h);
    run.field.prefill("739512");
    h.settle(run.handler());
    ASSERT_TRUE(run.field.editor.focused());
    ASSERT_EQ(run.field.editor.text(), "739512");
    c.edit(h);
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), c.after);
    h.type("9");
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), c.afterMore);
    // Once edited, the field is the person's: focus going and coming back selects nothing.
    h.click({150, 150});
    h.settle(run.handler());
    h.click({150, 20});
    h.settle(run.handler());
    h.type("0");
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), std::string(c.afterMore) + "0");
  }
  // Text the program sets over the prefilled one is edited as it is: only prefill asks for the
  // replacement.
  gx::Harness h({.size = {300, 200}});
  FieldRun run(kInputSecret);
  run.startEditing(h);
  run.field.prefill("739512");
  h.settle(run.handler());
  run.field.editor.setText("1234");
  h.settle(run.handler());
  h.type("5");
  h.settle(run.handler());
  EXPECT_EQ(run.field.editor.text(), "12345");
}

// The card's padding is part of the field a person sees: a click there edits it as well, and the
// pointer shows the text cursor over all of it. Clicks beside the field do nothing.
TEST_F(InputTest, AClickAnywhereOnTheFieldEditsIt) {
  struct Case {
    const char* where;
    gx::PointF at;
    bool edits;
  };
  // The card is 300 px wide from (0, 0) with a 10 dp inset; the editor line starts at (10, 10).
  const Case cases[] = {
      {"the editor line", {40, 20}, true},
      {"the padding above the text", {150, 3}, true},
      {"the padding left of the text", {3, 20}, true},
      {"below the card", {150, 150}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    gx::Harness h({.size = {300, 200}});
    FieldRun run(kInputPlain);
    h.frame(run.handler());
    h.click(c.at);
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.focused(), c.edits);
    if (c.edits) {
      h.type("ab");
      h.settle(run.handler());
      EXPECT_EQ(run.field.editor.text(), "ab");
    }
  }
}

TEST_F(InputTest, DigitsFieldKeepsOnlyThePastedDigits) {
  gx::Harness h({.size = {300, 200}});
  FieldRun run(kInputDigits);
  run.startEditing(h);
  h.clipboardText = "12 ab 34-5";
  h.key(gx::Key::V, gx::kModCtrl);
  h.settle(run.handler());
  EXPECT_EQ(run.field.editor.text(), "12345");
  h.key(gx::Key::Enter);
  h.settle(run.handler());
  EXPECT_FALSE(run.submitted());
}

TEST_F(InputTest, EscapeClearsOnlyAFocusedEscapeField) {
  struct Case {
    inputKind kind;
    bool focused;
    std::string want;
  };
  for (const Case& c : {Case{kInputEscapeClears, true, ""}, Case{kInputPlain, true, "abc"},
                        Case{kInputEscapeClears, false, "abc"}}) {
    gx::Harness h({.size = {300, 200}});
    FieldRun run(c.kind);
    if (c.focused) {
      run.startEditing(h);
      h.type("abc");
    } else {
      run.field.editor.setText("abc");
      h.frame(run.handler());
    }
    h.settle(run.handler());
    h.key(gx::Key::Escape);
    h.settle(run.handler());
    EXPECT_EQ(run.field.editor.text(), c.want) << int(c.kind) << (c.focused ? " focused" : " not focused");
  }
}

// Counts the vertices the last frame drew in one colour (text drawn by the editor is not an op).
int verticesIn(gx::Harness& h, gx::Color c) {
  int n = 0;
  ImDrawData* data = h.drawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += v.col == c.packed() ? 1 : 0;
  }
  return n;
}

TEST_F(InputTest, FieldCardEditorStyleMaskAndHint) {
  gx::TextTheme th;
  gx::EditorStyle style = zvnEditorStyle(th, inputStyleHome());
  EXPECT_EQ(style.sizeSp, 12);
  EXPECT_EQ(style.selection, (gx::Color{0x10, 0x96, 0xd7, 64}));
  EXPECT_EQ(style.text, toGx(homeColors.text));
  EXPECT_EQ(style.hint, toGx(homeColors.muted));

  gx::Harness h({.size = {300, 200}});
  FieldRun run(kInputSecret);
  h.settle(run.handler());
  auto ops = testsupport::flatten(h.ops());
  auto card = testsupport::ofKind(ops, OpKind::FillRoundRect);
  ASSERT_EQ(card.size(), 2u);  // border, then fill
  EXPECT_EQ(card[0].corners.tl, 14);
  EXPECT_EQ(card[0].color, toGx(homeColors.fieldBorder));
  EXPECT_EQ(card[1].color, toGx(homeColors.fieldFill));
  auto editor = testsupport::ofKind(ops, OpKind::Editor);
  ASSERT_EQ(editor.size(), 1u);
  EXPECT_EQ(editor[0].rect.min, gx::PointF(10, 10));
  EXPECT_EQ(editor[0].rect.w(), 280);
  EXPECT_GT(verticesIn(h, style.hint), 0) << "the empty field shows its hint in the hint colour";

  // The secret shows one "•" per character: the masked field is as wide as three bullets.
  run.field.editor.setText("abc");
  h.settle(run.handler());
  EXPECT_EQ(run.field.editor.options().mask, "•");
  EXPECT_EQ(verticesIn(h, style.hint), 0);
}

TEST_F(InputTest, ShellStyleDrawsOnlyTheOutline) {
  gx::TextTheme th;
  zvnInput field;
  gx::Harness h({.size = {300, 200}});
  frame(h, [&](gx::Context& ctx) { field.layout(th, "Path", {}, {}, inputStyleShell(), ctx); });
  auto card = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect);
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(card[0].color, paletteColor(Role::Line));
}

TEST_F(InputTest, LeadingAndTrailingWidgetsShareTheRowWithTheEditor) {
  gx::TextTheme th;
  zvnInput field;
  gx::Harness h({.size = {300, 200}});
  auto icon = [](gx::Context& c) {
    c.ops.hitArea(gx::RectF::ofSize(16, 16), &c);
    return gx::Dims{16, 16, 0};
  };
  frame(h, [&](gx::Context& ctx) { zvnEditorWith(th, field, "Key", icon, ctx); });
  auto editor = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Editor);
  ASSERT_EQ(editor.size(), 1u);
  EXPECT_EQ(editor[0].rect.min.x, 10);
  EXPECT_EQ(editor[0].rect.w(), 280 - 16);
}

using ListTest = KitTest;

struct ListRun {
  gx::ScrollList state;
  gx::TextTheme th;
  int count = 3;
  gx::FrameHandler handler() {
    return [this](gx::Frame& f) {
      gx::Context& ctx = f.context();
      zvnList(th, state, count, [](gx::Context& c, int) { return gx::spacer(c, 100, 30); }, ctx);
    };
  }
  std::vector<testsupport::Drawn> indicator(gx::Harness& h) {
    std::vector<testsupport::Drawn> out;
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect)) out.push_back(d);
    return out;
  }
};

TEST_F(ListTest, AShortListNeverShowsTheIndicator) {
  gx::Harness h({.size = {200, 300}});
  ListRun run;
  for (int i = 0; i < 3; ++i) h.frame(run.handler());
  EXPECT_TRUE(run.indicator(h).empty());
}

TEST_F(ListTest, ALongListShowsTheIndicatorFromTheNextFrameAndKeepsItAtTheTop) {
  gx::Harness h({.size = {200, 300}, .metric = {2, 2}});
  ListRun run;
  run.th.palette.foreground = hex(0x102a43);
  run.count = 40;
  h.frame(run.handler());
  EXPECT_TRUE(run.indicator(h).empty());  // the previous frame fitted (none yet)
  h.frame(run.handler());
  auto bar = run.indicator(h);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].rect.w(), 12);                  // 6 dp
  EXPECT_EQ(bar[0].rect.max.x, 200 - 4);           // 2 dp from the edge
  EXPECT_EQ(bar[0].rect.min.y, 4);                 // 2 dp from the top
  EXPECT_GE(bar[0].rect.h(), 76);                  // at least the 38 dp finger size
  EXPECT_EQ(bar[0].corners.tl, 6);                 // 3 dp
  EXPECT_EQ(bar[0].color, (gx::Color{0x10, 0x2a, 0x43, 150}));

  // Hovered, the indicator darkens to alpha 200.
  h.move({200 - 8, 20});
  h.frame(run.handler());
  h.frame(run.handler());
  ASSERT_EQ(run.indicator(h).size(), 1u);
  EXPECT_EQ(run.indicator(h)[0].color.a, 200);

  // Scrolled down and back to the top, more elements still follow: the indicator stays.
  h.scroll({50, 50}, {0, 300});
  h.frame(run.handler());
  h.scroll({50, 50}, {0, -300});
  h.frame(run.handler());
  h.frame(run.handler());
  EXPECT_EQ(run.state.list.position.first, 0);
  EXPECT_EQ(run.indicator(h).size(), 1u);
}

using ToastTest = KitTest;

TEST_F(ToastTest, PlacedAtTheTopOrBottomInRailColoursAndGoneOnTime) {
  for (bool top : {true, false}) {
    gx::Harness h({.size = {400, 300}});
    gx::TextTheme th;
    zvnToastState toast{.top = top};
    toast.showToastFor("Copied", 2s, h.clock());
    const base::SteadyTime until = h.clock().now() + 2s;
    gx::Dims d;
    auto ui = [&](gx::Context& ctx) { d = toast.layoutToast(th, ctx); };
    frame(h, ui);
    EXPECT_EQ(toast.toastUntil, until);
    EXPECT_EQ(h.core().wakeAt(), until);
    auto ops = testsupport::flatten(h.ops());
    auto fills = testsupport::ofKind(ops, OpKind::FillRoundRect);
    ASSERT_EQ(fills.size(), 5u);  // three shadow layers, border, fill
    const testsupport::Drawn& card = fills[3];
    EXPECT_EQ(card.color, toGx(homeColors.railLine));
    EXPECT_EQ(fills[4].color, toGx(homeColors.railPanel));
    EXPECT_EQ(card.corners.tl, 8);
    EXPECT_EQ(card.rect.min.x, float((400 - d.w) / 2));
    EXPECT_EQ(card.rect.min.y, top ? 10.0f : float(300 - 72 - d.h));
    auto text = testsupport::ofKind(ops, OpKind::Text);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "Copied");
    EXPECT_EQ(text[0].rect.min.x, card.rect.min.x + 10);  // 4 dp card inset and 6 dp more
    EXPECT_EQ(text[0].color, toGx(homeColors.railText));

    h.clock().advance(2s);
    frame(h, ui);
    EXPECT_EQ(d, gx::Dims{});
    EXPECT_TRUE(testsupport::flatten(h.ops()).empty());
    EXPECT_EQ(toast.toastText, "Copied");  // kept, just no longer due
  }
}

// A host's sentence about the session's access covered the whole window when it ran long.
TEST_F(ToastTest, ALongTextShowsAtMostFourLinesEndingInAnEllipsis) {
  gx::Harness h({.size = {600, 800}});
  gx::TextTheme th;
  zvnToastState toast{.top = true};
  const std::string sentence = [] {
    std::string out;
    while (out.size() < 20 * 1024) out += "This session can open and copy files in one folder. ";
    return out;
  }();
  const std::string oneLine = "This session can see the screen.";
  for (const std::string* text : {&oneLine, &sentence}) {
    toast.showToastFor(*text, 2s, h.clock());
    frame(h, [&](gx::Context& ctx) { toast.layoutToast(th, ctx); });
    const auto lines = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text);
    const bool cut = text == &sentence;
    std::string shown;
    for (const auto& line : lines) shown += line.text;
    EXPECT_EQ(lines.size(), cut ? 5u : 1u) << "four lines, the last with its ellipsis drawn after it: " << shown;
    if (lines.empty()) continue;
    EXPECT_EQ(lines.back().text, cut ? "…" : oneLine);
    EXPECT_LT(lines.back().rect.max.y, 10 + 4 * 40) << "the toast stays near the top";
  }
}

TEST_F(ToastTest, EmptyTextHidesAndSunriseUsesTheDarkRail) {
  use(theme::Mode::Sunrise);
  gx::Harness h({.size = {400, 300}});
  gx::TextTheme th;
  zvnToastState toast;
  toast.showToastFor("Now serving Sunrise", 2s, h.clock());
  frame(h, [&](gx::Context& ctx) { toast.layoutToast(th, ctx); });
  auto fills = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 5u);
  EXPECT_EQ(fills[4].color, hex(0x102d48));
  toast.showToastFor("", 2s, h.clock());
  frame(h, [&](gx::Context& ctx) { toast.layoutToast(th, ctx); });
  EXPECT_TRUE(testsupport::flatten(h.ops()).empty());
}

}  // namespace
}  // namespace viewerapp::testing_kit
