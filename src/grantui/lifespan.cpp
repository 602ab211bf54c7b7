// The lifetime picker (a segmented control with the date picker or the day stepper under it) and
// the day stepper.
#include <functional>
#include <string>
#include <vector>

#include "grantui/style.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/card.h"
#include "uikit/date_picker.h"
#include "uitext/uitext.h"

namespace grantui {

namespace {

constexpr float kControlRadiusDp = 9;
constexpr float kSegmentInsetDp = 8;

}  // namespace

std::string itoa(int64_t n) { return std::to_string(n); }

// Only exactly 1 takes the singular: 0 gives "0 days" and -1 gives "-1 days".
std::string dayText(int64_t days) { return itoa(days) + (days == 1 ? " day" : " days"); }

gx::Dims Style::stepper(gx::Context& ctx, const gx::TextTheme& theme, gx::Clickable* minus, gx::Clickable* plus,
                        int64_t days) const {
  const ChipWidget less = Chip(theme, "\u2212", false, minus);
  const ChipWidget more = Chip(theme, "+", false, plus);
  // Kept in a named string because the label borrows its text, and a temporary would be gone
  // before the layout below reads it.
  const std::string text = dayText(days);
  const LabelWidget count = label(theme, text, Ink, gx::Weight::Bold, 12);
  auto gap = [](gx::Context& c) { return gx::spacer(c, 7, 0); };
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Rigid(less), gx::Rigid(gap), gx::Rigid(count), gx::Rigid(gap), gx::Rigid(more)});
}

// Lays out the segmented control first, then at most one of date picker and day stepper, then the
// note. The selection and the day count are only read here; changing them after a click is up to
// the caller.
gx::Dims Style::Lifespan(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Life> lives, int selected,
                         Targets clicks, int64_t days, uikit::DatePicker* picker, std::string_view note) const {
  const int count = int(lives.size());
  // The control's card paints Line over its whole shape and a transparent fill inside, so Line
  // shows wherever no segment paints. The rounded clip of the control is drawn as rounded outer
  // corners of the first and last segment (the toolkit clips to rectangles only).
  auto segment = [&](gx::Context& c, int i) {
    const bool isSelected = i == selected;
    const gx::Color fill = isSelected ? Accent : gx::kTransparent;
    const gx::Color text = isSelected ? OnAccent : Muted;
    const std::string name = std::string(lives[size_t(i)].Name) + (lives[size_t(i)].Date ? "\u2026" : "");
    gx::Clickable* click = size_t(i) < clicks.size() ? clicks[size_t(i)] : nullptr;
    auto drawn = [&](gx::Context& sc) {
      gx::Context full = sc;
      full.cs.min.x = full.cs.max.x;
      // The text is recorded first and painted later: the fill needs its measured size but has to
      // go into the drawing list before it, or it would cover the caption.
      gx::Measured body = gx::measure(full, [&](gx::Context& bc) {
        return gx::Inset::uniform(kSegmentInsetDp).layout(bc, [&](gx::Context& lc) {
          gx::Context wide = lc;
          wide.cs.min.x = wide.cs.max.x;
          return gx::Label{.font = theme.font(gx::Weight::Bold), .sizeSp = 11, .color = text, .maxLines = 1,
                           .align = gx::TextAlign::Middle}
              .layout(wide, name);
        });
      });
      const float r = float(sc.dp(kControlRadiusDp));
      // Only the outer ends are rounded. With three options the first rounds its left corners, the
      // middle none and the last its right ones; a single option is both first and last and rounds
      // all four.
      const float left = i == 0 ? r : 0, right = i == count - 1 ? r : 0;
      const gx::RectF box = gx::RectF::ofSize(float(body.dims.w), float(body.dims.h));
      if (fill.a != 0) sc.ops.fillRoundRect(box, {left, right, right, left}, fill);
      sc.ops.call(body.call);
      // Each segment draws the divider on its own left edge, so the two edges of the selected one
      // belong to it and to its right neighbour. With four options and selected 1, segments 1 and
      // 2 skip theirs and only segment 3 draws one. With selected -1 all inner dividers appear.
      if (i > 0 && i != selected && i != selected + 1) {
        sc.ops.fillRect(gx::RectF::ofSize(float(sc.dp(1)), float(body.dims.h)), Line);
      }
      return body.dims;
    };
    if (click == nullptr) return drawn(c);
    return click->layout(c, drawn);
  };
  std::vector<std::function<gx::Dims(gx::Context&)>> cells;
  cells.reserve(lives.size());
  for (int i = 0; i < count; ++i) cells.emplace_back([&segment, i](gx::Context& c) { return segment(c, i); });
  std::vector<gx::FlexChild> row;
  row.reserve(cells.size());
  for (auto& cell : cells) row.push_back(gx::Flexed(1, cell));

  auto control = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return uikit::Card{.Bg = gx::kTransparent, .Border = Line, .Radius = kControlRadiusDp}.Layout(
        full, [&](gx::Context& inner) {
          // Held in a named variable so that it lasts until the row has been laid out.
          auto clip = inner.ops.pushClip(gx::RectF::ofSize(float(inner.cs.max.x), float(inner.cs.max.y)));
          return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(inner, row);
        });
  };

  // An index outside the list is allowed: no segment is highlighted and neither the picker nor the
  // stepper appears.
  const bool inRange = selected >= 0 && selected < count;
  const Life* chosen = inRange ? &lives[size_t(selected)] : nullptr;
  // This test is also what keeps pickerWidget from using a null picker, since that lambda does not
  // check.
  const bool showPicker = chosen != nullptr && chosen->Date && picker != nullptr;
  // The picker wins when an option has both a date and days; without a picker such an option falls
  // back to the stepper. The stepper's targets follow those of the segments, so four options need
  // at least six entries, with minus at index 4 and plus at index 5. The size test also guards the
  // two index expressions in stepperWidget.
  const bool showStepper = !showPicker && chosen != nullptr && chosen->Days > 0 && clicks.size() >= lives.size() + 2;
  auto pickerWidget = [&](gx::Context& c) { return picker->Layout(c, theme, Ink, Muted, Line, Accent, OnAccent); };
  auto stepperWidget = [&](gx::Context& c) {
    return stepper(c, theme, clicks[clicks.size() - 2], clicks[clicks.size() - 1], days);
  };
  const LabelWidget noteLabel = label(theme, note, Muted, gx::Weight::Normal, 10);
  auto gap8 = [](gx::Context& c) { return gx::spacer(c, 0, 8); };
  auto gap6 = [](gx::Context& c) { return gx::spacer(c, 0, 6); };

  std::vector<gx::FlexChild> column{gx::Rigid(control)};
  if (showPicker || showStepper) {
    column.push_back(gx::Rigid(gap8));
    column.push_back(showPicker ? gx::Rigid(pickerWidget) : gx::Rigid(stepperWidget));
  }
  if (!note.empty()) {
    column.push_back(gx::Rigid(gap6));
    column.push_back(gx::Rigid(noteLabel));
  }
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(ctx, column);
}

}  // namespace grantui
