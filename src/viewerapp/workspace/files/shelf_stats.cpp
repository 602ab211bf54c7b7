/*
 * Turns the frame's copies of the transfer rows into display text. Both public functions first
 * fold the rows through pendingOf, which passes over finished ones, and then add each piece of
 * text only when its total has something to say. Sharing that fold keeps the header and the
 * one-line summary in step.
 */
#include "viewerapp/workspace/files/shelf_stats.h"

#include <chrono>

#include "base/format.h"
#include "base/saturating.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/format_helpers.h"

namespace viewerapp {

namespace {

// What the unfinished rows add up to.
struct pending {
  int left = 0;
  // A subset of left: queued rows that can be resumed.
  int interrupted = 0;
  int64_t remaining = 0;  // bytes still to move over the rows of known size
  double rate = 0;        // bytes per second
  // The default value means that no unfinished row has started.
  base::SteadyTime earliestStart{};
};

pending pendingOf(const std::vector<xferView>& rows) {
  pending p;
  for (const xferView& v : rows) {
    if (isFinished(v.state)) continue;
    ++p.left;
    if (v.state == xferState::Queued && v.resumable) ++p.interrupted;
    // A row of size 0, or one already at or past its size, adds nothing. Rows of 100 bytes with 40
    // done and of 0 bytes with 25 done leave 60.
    if (v.size > 0 && v.size > v.done) p.remaining = base::saturatingAdd(p.remaining, base::saturatingSub(v.size, v.done));
    p.rate += v.rateSmooth > 0 ? v.rateSmooth : v.rate;
    // The default time has to be excluded on both sides, or it would be compared as if it were a
    // real start.
    if (v.startAt != base::SteadyTime{} && (p.earliestStart == base::SteadyTime{} || v.startAt < p.earliestStart)) {
      p.earliestStart = v.startAt;
    }
  }
  return p;
}

// The fraction is cut off, so a rate of 0.5 is shown as a size of 0.
std::string speed(double rate) { return humanSize(static_cast<int64_t>(rate)) + "/s"; }

}  // namespace

std::vector<std::pair<std::string, std::string>> shelfStats(const std::vector<xferView>& rows, int64_t up,
                                                            int64_t down, base::SteadyTime now) {
  const pending p = pendingOf(rows);
  int done = 0;
  for (const xferView& v : rows) {
    // Counts Done alone; a row finished in any other state is in neither the done nor the left
    // number.
    if (v.state == xferState::Done) ++done;
  }
  std::vector<std::pair<std::string, std::string>> out;
  std::string files = base::format(uitext::T("%d done · %d left"), done, p.left);
  if (p.interrupted > 0) files += base::format(uitext::T(" · %d interrupted"), p.interrupted);
  out.emplace_back("FILES", std::move(files));

  std::string data = humanSize(base::saturatingAdd(up, down)) + std::string(uitext::T(" moved"));
  if (p.remaining >= 1) data += " · " + humanSize(p.remaining) + std::string(uitext::T(" left"));
  out.emplace_back("DATA", std::move(data));

  if (p.earliestStart != base::SteadyTime{}) {
    std::string time = formatDur(now - p.earliestStart) + std::string(uitext::T(" elapsed"));
    // An estimate needs both bytes left and a rate above zero; the elapsed time stands without it.
    if (p.rate > 0 && p.remaining > 0) {
      time += " · ~" + formatDur(timeAtRate(p.remaining, p.rate)) + std::string(uitext::T(" left"));
    }
    out.emplace_back("TIME", std::move(time));
  }
  if (p.rate > 0) out.emplace_back("SPEED", speed(p.rate));
  return out;
}

std::string shelfSubtitle(const std::vector<xferView>& rows, int64_t up, int64_t down) {
  const pending p = pendingOf(rows);
  if (p.left > 0) {
    std::string out = base::format(uitext::T("%d left"), p.left);
    if (p.remaining > 0) out += " · " + humanSize(p.remaining);
    if (p.rate > 0) out += " · " + speed(p.rate);
    if (p.remaining > 0 && p.rate > 0) out += " · ~" + formatDur(timeAtRate(p.remaining, p.rate));
    return out;
  }
  if (up <= 0 && down <= 0) return base::format(uitext::T("%d in this session"), rows.size());
  std::string out;
  if (up > 0) out = "↑ " + humanSize(up);
  // The dot goes in only after an upload part, so a session with downloads alone starts with its
  // arrow.
  if (down > 0) out += (out.empty() ? "" : " · ") + std::string("↓ ") + humanSize(down);
  return out + std::string(uitext::T(" this session"));
}

}  // namespace viewerapp
