// The transfer shelf's words about the whole list: the statistics its header shows while anything
// still moves (files, data, time, speed) and the one-line summary shown once everything has
// finished, which the transfer pill over the picture also carries. Pure functions of the frame's
// copies of the rows; any thread.
//
//   for (const auto& [key, value] : viewerapp::shelfStats(rows, up, down, ctx.now)) ...
//   view.shelf->quiet = "⇅  " + viewerapp::shelfSubtitle(rows, up, down);
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp {

// "FILES", "DATA", then "TIME" once an unfinished row has started and "SPEED" while one moves,
// each with its value; the values are translated in their pieces, the keys are drawn translated.
// `up` and `down` are the bytes this session moved each way; `now` measures the elapsed time.
std::vector<std::pair<std::string, std::string>> shelfStats(const std::vector<xferView>& rows, int64_t up,
                                                            int64_t down, base::SteadyTime now);

// While rows are unfinished: "3 left · 12.4 MB · 1.2 MB/s · ~0:10" (size, speed and estimate only
// when known). Once all finished: "↑ 3.1 MB · ↓ 640 KB this session" with the directions that
// moved bytes, or "%d in this session" with the row count when none did.
std::string shelfSubtitle(const std::vector<xferView>& rows, int64_t up, int64_t down);

}  // namespace viewerapp
