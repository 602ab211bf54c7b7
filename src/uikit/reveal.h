// Reveal: a small floating card (a tooltip, a pop-over) above an anchor widget, shown while the
// pointer rests on the anchor or on the card itself. It opens after 1 s of hover, or at once on
// request (RevealOpen, for an anchor that is a button), fades in over 120 ms, stays fully shown
// for 800 ms after the pointer leaves, then fades out over 160 ms. It never takes layout space: the
// card is drawn after the rest of the frame, on top of it.
//
//   uikit::RevealTag themeTag;                                  // lives as long as the tooltip may show
//   if (themeClick.clicked(ctx)) uikit::RevealOpen(&themeTag, ctx);   // before drawing
//   uikit::Reveal(ctx, &themeTag, anchor, uikit::Card{.Bg = panel, .Radius = 8, .Inset = 4}, content);
//
// Each tooltip's state lives in a reveal table keyed by its tag's address and shared by every
// window. An entry is pruned only when an insertion takes the table past 64 entries, and then only
// if it was not seen for more than 60 s.
//
// Thread: any window's UI thread; the table is guarded by its own mutex (not the hover table's),
// released before any redraw request.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "base/clock.h"
#include "gx/context.h"
#include "gx/widget.h"
#include "uikit/card.h"

namespace uikit {

inline constexpr auto kRevealDelay = std::chrono::seconds(1);           // hover before it opens
inline constexpr auto kRevealRise = std::chrono::milliseconds(120);     // hidden to fully shown
inline constexpr auto kRevealFall = std::chrono::milliseconds(160);     // fully shown to hidden
inline constexpr auto kRevealLinger = std::chrono::milliseconds(800);   // kept up after a leave
// A longer pause between two frames (a hidden window, a stall) counts as one ordinary frame.
inline constexpr auto kRevealMaxStep = std::chrono::milliseconds(250);
inline constexpr auto kRevealPauseStep = std::chrono::milliseconds(16);
inline constexpr float kRevealMaxCardDp = 600;  // the card's largest width and height
inline constexpr float kRevealGapDp = 4;        // between the card's bottom and the anchor
inline constexpr size_t kRevealPruneAbove = 64;
inline constexpr auto kRevealUnseen = std::chrono::seconds(60);

// The identity of one tooltip: only its address matters. The caller owns it for as long as the
// tooltip may be shown and passes its address to every call. A tag takes its state out of the
// shared table when it goes, so a new tag made at the same address (a new home window, say)
// never inherits an open tooltip.
struct RevealTag {
  RevealTag() = default;
  RevealTag(const RevealTag&) = delete;
  RevealTag& operator=(const RevealTag&) = delete;
  ~RevealTag();
};

// The state of one tooltip.
struct RevealState {
  float t = 0;                    // 0 hidden to 1 fully shown
  bool open = false;              // the hover delay passed, or it was opened on request
  base::SteadyTime leftAt{};      // when the pointer last left
  bool hovering = false;          // the pointer is over the anchor or the card
  base::SteadyTime enteredAt{};   // when the pointer last entered
  base::SteadyTime lastSeen{};    // frame time of the last use
  base::SteadyTime lastStep{};    // frame time of the last animation step
};

class RevealTable {
 public:
  static RevealTable& global();

  // Marks the tag open (made when absent); the level rises on the following frames.
  void open(const RevealTag* tag, base::SteadyTime now);

  // One frame of the tag at `now`: the enter and leave events since the last frame, the hover
  // delay, then one animation step.
  struct Step {
    float t = 0;
    float target = 0;
    // When nothing moves: the instant a frame is needed next (the linger's or the delay's end).
    std::optional<base::SteadyTime> wakeAt;
  };
  Step step(const RevealTag* tag, std::span<const gx::PointerEvent> events, base::SteadyTime now);

  // Drops the tag's state (its tag is going).
  void forget(const RevealTag* tag);

  size_t size() const;
  bool contains(const RevealTag* tag) const;
  // A copy of the tag's state (a default state when absent); for tests and diagnostics.
  RevealState state(const RevealTag* tag) const;

 private:
  // The tag's state, made when absent (which may prune others). Caller holds mu_.
  RevealState& get(const RevealTag* tag, base::SteadyTime now);

  mutable std::mutex mu_;
  std::unordered_map<const RevealTag*, RevealState> states_;  // guarded by mu_
};

// Opens the tooltip at once, without the hover delay.
void RevealOpen(const RevealTag* tag, gx::Context& ctx, RevealTable& table = RevealTable::global());

// Steps the tag for this frame and returns its level (0 to 1); asks for the frames that keep it
// moving and that end its delay or linger on time.
float RevealFade(const RevealTag* tag, gx::Context& ctx, RevealTable& table = RevealTable::global());

// Lays out the anchor with ctx's constraints and returns its size; while the tooltip shows, the
// card (at most 600 × 600 dp) is drawn on top of the frame above the anchor, centred on it but
// never past the right edge of ctx's space, its bottom 4 dp above the anchor when fully shown.
// The card blocks clicks to what lies under it; its own controls take them.
gx::Dims Reveal(gx::Context& ctx, const RevealTag* tag, gx::Widget anchor, const Card& card, gx::Widget content,
                RevealTable& table = RevealTable::global());

}  // namespace uikit
