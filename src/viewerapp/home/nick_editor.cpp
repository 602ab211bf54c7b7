/*
 * Lays out the nickname row as a flex in which the field alone stretches, and drains the field's
 * editor events to learn whether one of them was a submit.
 */
#include "viewerapp/home/nick_editor.h"

#include "gx/layout.h"
#include "grantui/style.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"

namespace viewerapp {

gx::Dims nickEditorRow(const gx::TextTheme& theme, zvnInput& field, gx::Clickable& save, gx::Clickable& cancel,
                       gx::Context& ctx) {
  // The scaling goes on a copy, so the caller's metric stays as it was; the gaps grow with it, 6
  // dp becoming 7.2 of the caller's.
  gx::Context scaled = ctx;
  scaled.metric.pxPerSp *= kNickRowTextScale;
  scaled.metric.pxPerDp *= kNickRowDpScale;
  const grantui::Style style = zvnGrantStyle();
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      scaled, {gx::Flexed(1, [&](gx::Context& c) { return zvnHomeEditor(theme, field, "Nickname", c); }),
            gx::Rigid(spacerW(kNickRowGapDp)),
            gx::Rigid(style.Small(theme, {.Text = "Save", .Kind = grantui::Primary, .Btn = &save})),
            gx::Rigid(spacerW(kNickRowGapDp)),
            gx::Rigid(style.Small(theme, {.Text = "Cancel", .Kind = grantui::Neutral, .Btn = &cancel}))});
}

bool nickEditorSubmitted(zvnInput& field) {
  // Stays true once set, and the loop still runs on, so no event is left for the next call.
  bool submitted = false;
  while (auto event = field.editor.nextEvent()) submitted = submitted || event->kind == gx::EditorEvent::Submit;
  return submitted;
}

}  // namespace viewerapp
