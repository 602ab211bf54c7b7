// The connecting view's model: how far a connection has come, as three steps with a mark each
// (path found, key exchange, receiving the screen) and one status line, and the small widgets
// that draw the step row. Recomputed every frame from four session fields the caller copies
// under the session's mutex; nothing here takes a lock or keeps state.
//
//   auto word = viewerapp::connectingPathWord(host, viaRelay, p2p);          // "relay"
//   auto progress = viewerapp::connectingSteps(phase, state, word);
//   viewerapp::zvnConnectingSteps(th, progress.steps, ctx);
//
// Thread: the window's UI thread (the model functions are pure and run anywhere).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "gx/context.h"
#include "gx/theme.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

struct connStep {
  std::string Label;  // translated; the first step carries the path word once found
  bool Done = false;
};

struct connectingProgress {
  std::array<connStep, 3> steps;
  std::string status;  // translated
};

// The word after the first step: "local network" for an address target (whatever the flags
// say), else "direct" for a peer-to-peer path, else "relay", else "" (translated).
std::string connectingPathWord(std::string_view host, bool viaRelay, bool p2p);

// The three steps and the status line for a phase (0 looking for a path, 1 exchanging keys, 2 and
// above keyed; below 0 counts as 0) and the state drawn for (1 connecting, 2 waiting).
connectingProgress connectingSteps(int phase, connState state, std::string_view pathWord);

// The three steps in a row, 16 dp apart: each its mark, 6 dp, and its label at 10 sp in home text
// when done, home muted text when not.
gx::Dims zvnConnectingSteps(const gx::TextTheme& theme, const std::array<connStep, 3>& steps, gx::Context& ctx);

// One step's mark: a 13 dp disc, in the success colour with an 8 dp white tick when done, in home
// muted text at alpha 64 when not.
inline constexpr float kStepMarkDp = 13;
inline constexpr float kStepTickDp = 8;
gx::Dims zvnStepMark(bool done, gx::Context& ctx);

}  // namespace viewerapp
