// The connection test of the quick-connect card: "Test first" makes a throw-away session record
// for the typed host and port and runs its connection test on a task; the card under the fields
// reads that record back every frame and draws its rows, the step in progress and the verdict.
//
// Threads: everything here runs on the window's task. The test runs on a task of its own, which
// holds the record (so a newer test never frees a running one); the card copies the record's
// rows under its mutex in one short section (App::snapshot) and draws without it. The record's
// redraws (its start, each row) reach the home; while a test runs on a shown Connect page the
// card also asks for its own next frame, kTestCardFrameInterval later, for the bar and the dots.
#include <string>

#include "gx/layout.h"
#include "viewerapp/home/home_column.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

namespace {

// The moving segment of the progress bar crosses the track once in this time.
constexpr int64_t kTestBarPeriodMs = 1400;
// The step line's dots grow by one this often (1, 2, 3, then 1 again).
constexpr int64_t kTestDotsStepMs = 400;

int64_t unixMillis(base::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The track and the segment that slides across it, W × 3 dp.
gx::Dims testBar(gx::Context& ctx, int64_t nowMs) {
  const int width = std::max(0, ctx.cs.max.x);
  const int height = ctx.dp(3);
  const gx::Color text = toGx(homeColors.text);
  paintRect(ctx, {width, height}, text.withAlpha(20));
  const int segment = width * 3 / 10;
  const float phase = float(nowMs % kTestBarPeriodMs) / float(kTestBarPeriodMs);
  const int head = int(phase * float(width + segment));
  const int from = std::max(head - segment, 0);
  const int to = std::min(head, width);
  if (to > from) {
    auto at = ctx.ops.pushOffset({float(from), 0});
    paintRect(ctx, {to - from, height}, toGx(homeColors.accent));
  }
  return {width, height, 0};
}

// The step in progress without its trailing ellipsis, full stops and blanks.
std::string stepName(const std::string& current) {
  std::string step = current.empty() ? "Testing" : current;
  for (;;) {
    if (!step.empty() && (step.back() == '.' || step.back() == ' ')) {
      step.pop_back();
    } else if (step.size() >= 3 && step.compare(step.size() - 3, 3, "\u2026") == 0) {
      step.resize(step.size() - 3);
    } else {
      break;
    }
  }
  return step;
}

}  // namespace

// Step of the frame ("Test first"): a new record for host and port (9150 when none), with no
// device and no control, given the key Connect would use, and its test on a task. The card
// follows the newest record only.
void zvnHome::startConnectionTest(const std::string& host, int port, const std::string& key) {
  diagApp = newApp(host, port > 0 ? port : kDefaultHostPort, "", false, withSessionParts({}));
  diagApp->useKey(key);
  // The run's start and rows wake the window: the frame of the click may come before the task
  // has started, and a card that is not yet drawn asks for no frames of its own.
  diagApp->setInvalidate([weak = std::weak_ptr<zvnHomeState>(state)] {
    if (auto home = weak.lock()) home->invalidate();
  });
  diagApp->runOnTask("connection-test", [](App& app) { app.runConnectivityTest(); });
}

// Whether the newest test still runs ("Testing…" on the chip).
bool zvnHome::diagBusy() const { return diagApp && diagApp->diagBusy(); }

gx::Dims zvnHome::connectionTest(gx::Context& ctx) {
  if (!diagApp) return {};
  AppSnapshot test = diagApp->snapshot();
  if (test.diag.empty() && !test.diagRunning) return {};

  const HomeColors& h = homeColors;
  const int64_t nowMs = unixMillis(clock().wallNow());
  if (test.diagRunning) ctx.invalidateAt(ctx.now + kTestCardFrameInterval);

  std::vector<std::string> rows;
  rows.reserve(test.diag.size());
  for (const diagLine& line : test.diag) {
    std::string row = std::string(line.OK ? "\u2713" : "\u2715") + "  " + line.Label;
    if (!line.Detail.empty()) row += "  \u00B7  " + line.Detail;
    rows.push_back(std::move(row));
  }
  const std::string step =
      "\u203A  " + stepName(test.diagCurrent) + std::string(size_t(1 + (nowMs / kTestDotsStepMs) % 3), '.');

  keptFlex column;
  column.rigid(spacer(12));
  column.rigid(zvnLabel(th, "CONNECTION TEST", toGx(h.accent), gx::Weight::Bold, 9));
  column.rigid(spacer(6));
  if (test.diagRunning) {
    column.rigid([nowMs](gx::Context& c) { return testBar(c, nowMs); });
    column.rigid(spacer(8));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const gx::Color ink = paletteColor(test.diag[i].OK ? Role::Success : Role::Error);
    column.rigid(zvnLabel(th, rows[i], ink, gx::Weight::Medium, 10));
    column.rigid(spacer(3));
  }
  if (test.diagRunning) {
    column.rigid(zvnLabel(th, step, toGx(h.text), gx::Weight::Medium, 10));
  } else if (!test.diagVerdict.empty()) {
    column.rigid(spacer(4));
    column.rigid(zvnLabel(th, test.diagVerdict, toGx(h.text), gx::Weight::SemiBold, 11));
  }
  return column.layout(ctx, {.axis = gx::Axis::Vertical});
}

}  // namespace viewerapp
