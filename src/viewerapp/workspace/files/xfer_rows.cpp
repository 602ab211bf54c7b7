/*
 * Turns transfer views into the shelf's text, colours and bars, and draws them. A list passes
 * through groupXfers, which sums rows by batch, and then flattenShelf, which orders the lines and
 * gives each a key. A single row asks xferRowLines for its wording at draw time, while a batch
 * line derives its own from the sums already in its group; both then draw inside lineFrame.
 * Nothing is kept here between calls: clickables and tags come in from the caller, and elapsed
 * time follows the frame's clock.
 */
#include "viewerapp/workspace/files/xfer_rows.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <map>

#include "base/format.h"
#include "base/saturating.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp {

namespace {

// [SECTION] Texts

constexpr std::string_view kSeparator = "  ·  ";
// While a transfer is being verified the bar stands just short of full, whatever its byte counts
// say; the Done state sets it to 1.
constexpr float kVerifyingFraction = 0.99f;
constexpr int kStatusMaxLines = 2;  // a status longer than this ends in "…"

// Names the side where the bytes land, not where they come from. Any direction other than Download
// reads as the remote machine.
std::string_view sideWords(xferDir dir) {
  return dir == xferDir::Download ? "on this computer" : "on the remote machine";
}

// The rate shown: the smoothed one once there is one.
double shownRate(const xferView& v) { return v.rateSmooth > 0 ? v.rateSmooth : v.rate; }

// The cast cuts the fraction before formatting, so a rate of 0.5 passes the callers' "> 0" checks
// but is formatted as 0 bytes.
std::string rateText(double rate) { return humanSize(static_cast<int64_t>(rate)) + "/s"; }

// Whether the bytes already at the destination can be continued from: a download, or an upload
// that replaces the file (one written under a new name starts again).
bool continuable(const xferView& v) { return v.dir == xferDir::Download || v.overwrite; }

// Reads out.fraction for the percentage, so xferRowLines must have set it before calling; the bar
// colour is also left as set there.
void activeLines(const xferView& v, base::SteadyTime now, xferLines& out) {
  out.statusColor = paletteColor(Role::Text);
  // The cast cuts rather than rounds: 999 of 1000 bytes gives 99.9 and shows as 99%. With a size
  // of 0 there is no percentage at all.
  if (v.size > 0) out.status = base::format("%d%%", static_cast<int>(100.0f * out.fraction));
  const double rate = shownRate(v);
  if (rate > 0) {
    // With no percentage before it, the rate opens the status and needs no separator.
    if (!out.status.empty()) out.status += kSeparator;
    out.status += rateText(rate);
  }
  out.detail = humanSize(v.done);
  if (v.size >= 1) out.detail += " / " + humanSize(v.size);
  // A default time point means no start was recorded; subtracting it would count from the clock's
  // epoch and show a meaningless elapsed time.
  if (v.startAt != base::SteadyTime{}) {
    out.detail += std::string(kSeparator) + formatDur(now - v.startAt) + " elapsed";
  }
  // The second test also drops the estimate for an unknown size, since a done count of 0 or more
  // is not below 0. With 10 of 40 bytes done, 30 go to timeAtRate.
  if (rate > 0 && v.done < v.size) {
    out.detail += "  ·  ~" + formatDur(timeAtRate(base::saturatingSub(v.size, v.done), rate)) + " left";
  }
  if (v.resumedFrom > 0) out.detail += "  ·  continued from " + humanSize(v.resumedFrom);
  out.note = v.resumeNote;
}

// Words a waiting row in two independent steps: first whether it was interrupted and what is kept
// of it, then its priority. A plain row with no priority keeps the muted colour set by the caller.
void queuedLines(const xferView& v, xferLines& out) {
  std::string word = "queued";
  if (v.resumable) {
    word = "interrupted";
    out.statusColor = paletteColor(Role::Text);
    // Tested first because the done count says nothing useful about an upload that must start
    // again. The size test in the next branch matters too: without it an unknown size of 0 would
    // satisfy done >= size and claim that every byte had arrived.
    if (!continuable(v)) {
      out.note = "It starts again from the beginning when the link is back — a \"keep both\" copy cannot be continued.";
    } else if (v.size >= 1 && v.done >= v.size) {
      out.detail = "every byte is already " + std::string(sideWords(v.dir));
      out.note = "It continues when the link is back, to confirm them with the remote machine.";
    } else if (v.done == 0) {
      out.note = "It continues from where it stopped when the link is back.";
    } else {
      out.detail = xferHead(v);
      out.note = "It continues from there when the link is back — those bytes are not sent again.";
    }
  }
  // Priority is appended to the word chosen above, giving for instance "interrupted · high", and
  // its yellow replaces the interrupted row's colour. A low priority leaves the colour alone. The
  // form with "…" is used only for a row that has neither a priority nor anything to resume.
  if (v.prio > 0) {
    word += " · high";
    out.statusColor = toGx(kBrandYellow);
  } else if (v.prio < 0) {
    word += " · low";
  } else if (!v.resumable) {
    word = "queued…";
  }
  out.status = std::move(word);
}

// [SECTION] Drawing

gx::Dims textLine(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, gx::Color color, float sp) {
  return gx::Label{.font = theme.font(), .sizeSp = sp, .color = color, .maxLines = 1}.layout(ctx, uitext::T(text));
}

// A line's status beside its name: as wide as it needs, but never more than `widest`, so that the
// name keeps the rest of the line; a longer status (a failed row's reason, say) goes on in a
// second line there and ends in "…" past it. A host's reason may run to a kilobyte: unbounded it
// made one row taller than the shelf and scrolled its name away. The whole reason stays in the
// pane's note and the session log.
gx::Dims statusText(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, gx::Color color, int widest) {
  // Works on a copy, so the narrower limits do not reach whatever the caller lays out next.
  gx::Context bounded = ctx;
  bounded.cs.max.x = std::max(0, std::min(ctx.cs.max.x, widest));
  // The minimum must not exceed the lowered maximum: with an incoming minimum of 300 and `widest`
  // at 200, both become 200.
  bounded.cs.min.x = std::min(bounded.cs.min.x, bounded.cs.max.x);
  return gx::Label{.font = theme.font(), .sizeSp = 11, .color = color, .maxLines = kStatusMaxLines}.layout(
      bounded, uitext::T(text));
}

// A 5 dp bar across the width, filled to `fraction` over `track`.
gx::Dims progressBar(gx::Context& ctx, float fraction, gx::Color fill, gx::Color track) {
  const int w = ctx.cs.max.x;
  const int h = ctx.dp(5);
  // The track goes first at full width, because the fill is painted over it.
  roundedFill(ctx, {w, h}, track, 2);
  // The callers' fractions are plain ratios and may pass 1 when more bytes are counted than the
  // stated size; clamping keeps the fill inside the track.
  const float clamped = std::clamp(fraction, 0.0f, 1.0f);
  const int filled = static_cast<int>(std::lround(static_cast<float>(w) * clamped));
  // A width that rounds to zero draws nothing: on a 300 px bar, 0.001 is 0.3 px and leaves the
  // bare track, while 0.99 fills 297 px.
  if (filled > 0) roundedFill(ctx, {filled, h}, fill, 2);
  return {w, h, 0};
}

// The "×" of a line: 11 sp text on the control fill, 4 dp around it, corners of 4 dp.
gx::Dims closeButton(gx::Context& ctx, const gx::TextTheme& theme, gx::Clickable& click) {
  return click.layout(ctx, [&](gx::Context& c) {
    // The label is measured before it is drawn: the fill needs its size and must lie beneath it,
    // so the recorded label is replayed after the fill.
    gx::Measured label = gx::measure(c, [&](gx::Context& cc) {
      return gx::Inset::uniform(4).layout(cc, [&](gx::Context& in) {
        return gx::Label{.font = theme.font(), .sizeSp = 11, .color = paletteColor(Role::Text)}.layout(in, "×");
      });
    });
    roundedFill(c, label.dims.size(), paletteColor(Role::ControlFill), 4);
    c.ops.call(label.call);
    return label.dims;
  });
}

// An indented secondary line of a row (detail or note).
gx::Dims subLine(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text) {
  return gx::Inset{.top = 1, .left = 16}.layout(ctx, [&](gx::Context& c) {
    return gx::Label{.font = theme.font(), .sizeSp = 10.5f, .color = paletteColor(Role::MutedText)}.layout(
        c, uitext::T(text));
  });
}

// The frame shared by both line kinds: 3 dp above and below; the body over the remaining width
// with an optional tint and pointer area laid over it; then the "×" when the line has controls.
gx::Dims lineFrame(gx::Context& ctx, const gx::TextTheme& theme, shelfCtl* ctl, gx::Tag tag, bool tinted,
                   gx::Widget body) {
  return gx::Inset{.top = 3, .bottom = 3}.layout(ctx, [&](gx::Context& c) {
    gx::Context row = c;
    // Forcing the minimum up to the maximum makes the row span the full width, whatever its body
    // would take by itself.
    row.cs.min.x = row.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        row, {gx::Flexed(1,
                         [&](gx::Context& b) {
                           gx::Context full = b;
                           full.cs.min.x = full.cs.max.x;
                           const gx::Dims d = body(full);
                           // Painted after the body, so it covers the text and bar too; the low
                           // alpha of 22 out of 255 lets them show through.
                           if (tinted) roundedFill(b, d.size(), paletteColor(Role::Accent).withAlpha(22), 6);
                           // The tag's area lets presses through to the body's own clickable.
                           if (tag != nullptr) {
                             // Sized from the body alone, so the "×" and the space before it stay
                             // outside this area.
                             b.ops.hitArea(gx::RectF::ofSize(float(d.w), float(d.h)), tag, {.passThrough = true});
                           }
                           return d;
                         }),
              gx::Rigid([&](gx::Context& b) { return ctl != nullptr ? gx::spacer(b, 8, 0) : gx::Dims{}; }),
              gx::Rigid([&](gx::Context& b) {
                // Without controls both this child and the spacer before it are empty, and the
                // body gets the whole width.
                return ctl != nullptr ? closeButton(b, theme, ctl->cancel) : gx::Dims{};
              })});
  });
}

}  // namespace

// [SECTION] Texts

std::string xferHead(const xferView& v) {
  std::string out = humanSize(v.done);
  if (v.size > 0) out += " of " + humanSize(v.size);
  out += " ";
  out += sideWords(v.dir);
  return out;
}

// Sets defaults first, then lets the state override them. A canceled row changes only its status,
// so it keeps the muted text, the accent bar and the fraction it had reached.
xferLines xferRowLines(const xferView& v, base::SteadyTime now) {
  xferLines out;
  // 10 of 40 bytes gives 0.25. An unknown size gives 0 instead of a division by zero.
  out.fraction = v.size >= 1 ? static_cast<float>(v.done) / static_cast<float>(v.size) : 0.0f;
  out.statusColor = paletteColor(Role::MutedText);
  out.barColor = paletteColor(Role::Accent);
  switch (v.state) {
    case xferState::Done:
      out.status = v.verified ? "verified" : "done";
      if (v.dur > base::Duration::zero()) out.status += "  ·  in " + formatDur(v.dur);
      out.statusColor = out.barColor = paletteColor(Role::Success);
      // Set outright because an empty file has size 0, and the ratio above would leave its
      // finished bar empty.
      out.fraction = 1;
      if (v.resumedFrom > 0) {
        out.detail = "continued from " + humanSize(v.resumedFrom) + " — only the rest was transferred";
      }
      out.note = v.resumeNote;
      break;
    case xferState::Error:
      out.status = "failed: " + v.errMsg;
      out.statusColor = out.barColor = paletteColor(Role::Error);
      // Promises a continuation only when all three hold: the row can be resumed, some bytes have
      // arrived, and the destination is one that can be continued. Otherwise the failure reason
      // stands alone.
      if (v.resumable && v.done > 0 && continuable(v)) {
        out.detail = xferHead(v);
        out.note = "Those bytes are a valid start — run this transfer again and it continues from there.";
      }
      break;
    case xferState::Active: activeLines(v, now, out); break;
    case xferState::Queued: queuedLines(v, out); break;
    case xferState::Canceled: out.status = "canceled"; break;
    case xferState::Verifying:
      out.status = "verifying…";
      out.statusColor = paletteColor(Role::Text);
      out.fraction = kVerifyingFraction;
      break;
  }
  return out;
}

// One pass over the list, copying each row into its group and adding to the sums as it goes.
// Batches 7, 0, 7, 0 give three groups: the first and third rows together, then each row of batch
// 0 by itself.
std::vector<xferGroup> groupXfers(const std::vector<xferView>& views) {
  std::vector<xferGroup> out;
  // Holds indexes rather than pointers, since `out` may move its groups as it grows.
  std::map<int64_t, size_t> at;  // batch → its group
  for (const xferView& v : views) {
    // The place a new group would take; it must be read before the push_back below.
    size_t index = out.size();
    if (auto it = at.find(v.batch); v.batch != 0 && it != at.end()) {
      index = it->second;
    } else {
      out.push_back({.batch = v.batch, .name = v.batchName});
      if (v.batch != 0) at[v.batch] = index;
    }
    xferGroup& g = out[index];
    // A batch whose first row has no batch name takes the first non-empty one that follows.
    if (g.name.empty()) g.name = v.batchName;
    g.rows.push_back(v);
    switch (v.state) {
      case xferState::Done:
        ++g.doneCount;
        // `verified` starts true and a group with no finished row keeps it, so it means something
        // only together with doneCount > 0, which is how xferGroupRow reads it.
        if (!v.verified) g.verified = false;
        break;
      case xferState::Error: ++g.failed; break;
      // Canceled rows enter none of the counts, so the done, failed and remaining rows can add up
      // to fewer than the rows held.
      case xferState::Canceled: break;
      // Active, queued and verifying rows all count as remaining and add their rate.
      default:
        ++g.remaining;
        if (v.state == xferState::Queued && v.resumable) ++g.interrupted;
        g.rate += shownRate(v);
        break;
    }
    if (v.size > 0 && v.state != xferState::Canceled) {
      g.bytesTotal = base::saturatingAdd(g.bytesTotal, v.size);
      // Each row is capped at its own size, so a surplus in one cannot hide bytes missing in
      // another: 12 done of 10 counts as 10.
      g.bytesDone = base::saturatingAdd(g.bytesDone, std::clamp<int64_t>(v.done, 0, v.size));
    }
  }
  return out;
}

// Walks groups and rows backwards. Row a outside a batch, then b and c in an open batch 7, give
// the lines header 7, c, b, a.
std::vector<shelfLine> flattenShelf(const std::vector<xferGroup>& groups, const std::set<int64_t>& open) {
  std::vector<shelfLine> out;
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    if (g->rows.empty()) continue;
    if (g->rows.size() == 1) {
      const xferView& only = g->rows.front();
      // The key is the row's pointer with batch 0, the same as for a member line below, so a row
      // keeps its key when its batch grows from one row to two.
      out.push_back({.key = {0, only.ptr.get()}, .row = only});
      continue;
    }
    out.push_back({.key = {g->batch, nullptr}, .isGroup = true, .group = *g});
    if (!open.contains(g->batch)) continue;
    for (auto r = g->rows.rbegin(); r != g->rows.rend(); ++r) {
      out.push_back({.key = {0, r->ptr.get()}, .row = *r, .member = true});
    }
  }
  return out;
}

// [SECTION] Drawing

gx::Dims xferSingleRow(const gx::TextTheme& theme, shelfCtl* ctl, gx::Tag tag, bool selected, gx::Context& ctx,
                 const xferView& view) {
  const xferLines lines = xferRowLines(view, ctx.now);
  const std::string_view mark = view.dir == xferDir::Download ? "▼ " : "▲ ";
  // The column's widgets are named here: a gx::Widget only borrows what it calls.
  auto first = [&](gx::Context& cc) {
    gx::Context line = cc;
    line.cs.min.x = line.cs.max.x;
    // The status may take at most half the line, so 200 px of 400, and a long failure reason
    // cannot push out the name.
    const int statusWidest = line.cs.max.x / 2;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        line, {gx::Rigid([&](gx::Context& t) { return textLine(t, theme, mark, paletteColor(Role::MutedText), 12); }),
               gx::Flexed(1, [&](gx::Context& t) { return textLine(t, theme, view.name, paletteColor(Role::Text), 12); }),
               gx::Rigid([&](gx::Context& t) {
                 return statusText(t, theme, lines.status, lines.statusColor, statusWidest);
               })});
  };
  auto detail = [&](gx::Context& cc) { return subLine(cc, theme, lines.detail); };
  auto note = [&](gx::Context& cc) { return subLine(cc, theme, lines.note); };
  auto gap = [](gx::Context& cc) { return gx::spacer(cc, 0, 2); };
  auto bar = [&](gx::Context& cc) { return progressBar(cc, lines.fraction, lines.barColor, paletteColor(Role::Track)); };
  return lineFrame(ctx, theme, ctl, tag, selected, [&](gx::Context& c) {
    std::vector<gx::FlexChild> column{gx::Rigid(first)};
    // Empty texts get no child at all, so they leave no blank line; the gap and the bar are added
    // in every state.
    if (!lines.detail.empty()) column.push_back(gx::Rigid(detail));
    if (!lines.note.empty()) column.push_back(gx::Rigid(note));
    column.push_back(gx::Rigid(gap));
    column.push_back(gx::Rigid(bar));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, column);
  });
}

// `expanded` only picks the mark. The rows beneath are separate lines from flattenShelf, so the
// caller must pass the same open state to both.
gx::Dims xferGroupRow(const gx::TextTheme& theme, const xferGroup& group, bool expanded, gx::Clickable* body,
                      shelfCtl* ctl, gx::Tag tag, gx::Context& ctx) {
  const int count = static_cast<int>(group.rows.size());
  const std::string name = !group.name.empty() ? group.name : base::format("%d files", count);
  std::string status;
  gx::Color statusColor, barColor;
  // The first match wins, so one failure hides the progress of rows still running: 2 failed and 5
  // remaining reads "2 failed". "canceled" is left for a group where nothing failed, remains or
  // finished.
  if (group.failed > 0) {
    status = base::format("%d failed", group.failed);
    statusColor = barColor = paletteColor(Role::Error);
  } else if (group.remaining > 0) {
    // The total includes canceled rows: one done, one canceled and one active reads "1 / 3".
    status = base::format("%d / %d", group.doneCount, count);
    if (group.rate > 0) status += std::string(kSeparator) + rateText(group.rate);
    if (group.interrupted > 0) status += base::format("  ·  %d interrupted", group.interrupted);
    statusColor = paletteColor(Role::Text);
    barColor = paletteColor(Role::Accent);
  } else if (group.doneCount > 0) {
    status = group.verified ? "verified" : "done";
    statusColor = barColor = paletteColor(Role::Success);
  } else {
    status = "canceled";
    statusColor = paletteColor(Role::MutedText);
    barColor = paletteColor(Role::Accent);
  }
  float fraction = 0;
  // Progress goes by bytes when any size is known, otherwise by finished rows, so 2 of 8 gives
  // 0.25.
  if (group.bytesTotal > 0) {
    fraction = static_cast<float>(group.bytesDone) / static_cast<float>(group.bytesTotal);
  } else if (count > 0) {
    fraction = static_cast<float>(group.doneCount) / static_cast<float>(count);
  }
  // Canceled rows should not hold back a finished batch: one empty file done and one canceled
  // gives 1 / 2 above, and is raised to 1 here.
  if (group.remaining == 0 && group.failed == 0 && group.doneCount > 0) fraction = 1;
  // Scales the foreground's own alpha instead of replacing it: 255 becomes 136, and 200 becomes
  // 106.
  const gx::Color track = theme.palette.foreground.withAlpha(static_cast<uint8_t>(theme.palette.foreground.a * 136 / 255));

  auto content = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) {
              gx::Context first = cc;
              first.cs.min.x = first.cs.max.x;
              const int statusWidest = first.cs.max.x / 2;
              return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
                  first,
                  {gx::Rigid([&](gx::Context& t) {
                     return textLine(t, theme, expanded ? "▾ " : "▸ ", paletteColor(Role::MutedText), 12);
                   }),
                   gx::Flexed(1, [&](gx::Context& t) { return textLine(t, theme, name, paletteColor(Role::Text), 12); }),
                   gx::Rigid([&](gx::Context& t) { return statusText(t, theme, status, statusColor, statusWidest); })});
            }),
            gx::Rigid([](gx::Context& cc) { return gx::spacer(cc, 0, 2); }),
            gx::Rigid([&](gx::Context& cc) { return progressBar(cc, fraction, barColor, track); })});
  };
  return lineFrame(ctx, theme, ctl, tag, false, [&](gx::Context& c) {
    // Without a clickable the same content is drawn with no press handling. The "×" is laid out by
    // lineFrame, outside this clickable.
    if (body == nullptr) return content(c);
    return body->layout(c, content);
  });
}

}  // namespace viewerapp
