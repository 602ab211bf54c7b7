// A failed key exchange as a person meets it and looks into it: the viewer started with a key the
// host does not have shows the error card under the connect form; "Details ›" on it opens the
// session log, and "Copy" there puts the log on the clipboard, where a paste shows the reason in
// words. Every control is found on the screen by its colours and pressed with the display's own
// pointer; the text is read back through the clipboard, as another program would paste it.
#include <cstdlib>
#include <thread>

#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
using viewerapp::Color;
using viewerapp::Role;

// The window's own top bar (40 dp) holds chips in the accent and control colours: controls of
// the session are looked for below it.
constexpr int kBelowTheBarPx = 48;
// The error card's fill, the same in every theme.
constexpr Color kErrorCardFill = Color::hex(0xffeeef);
// A key the pattern host does not have.
constexpr std::string_view kWrongKey = "135791";

int middleX(const Box& b) { return b.x + b.width / 2; }
int middleY(const Box& b) { return b.y + b.height / 2; }

}  // namespace

void runDetails(XDisplay& display, const Command& command) {
  PatternHost host;
  ViewerUnderTest viewer(display, command.pngDir);
  display.parkPointer();
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kWrongKey)});

  Shot shot;
  std::optional<Box> card;
  const bool failed = waitUntil(
      [&] {
        shot = viewer.grab();
        card = shot.empty() ? std::nullopt : findButton(shot, kErrorCardFill, kBelowTheBarPx);
        return card.has_value();
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("details_error_card.png"));
  if (!failed) failStep("no error card after the key exchange failed (see " + viewer.png("details_error_card.png") + ")");
  passed("the error card " + card->text() + " shows the failure");
  viewer.expectTitle("ZVN Viewer — 127.0.0.1");

  // "Details ›": the whole card is its button.
  display.click(viewer.window(), middleX(*card), middleY(*card));
  const viewerapp::Palette& palette = viewerapp::kDarkPalette;  // a first start shows Nightshine
  std::optional<Box> copy, close;
  const bool opened = waitUntil(
      [&] {
        shot = viewer.grab();
        if (shot.empty() || findButton(shot, kErrorCardFill, kBelowTheBarPx)) return false;  // not dimmed yet
        close = findButton(shot, palette[Role::Accent], kBelowTheBarPx);
        copy = findButton(shot, palette[Role::ControlFill], kBelowTheBarPx);
        return close && copy && copy->x + copy->width < close->x && std::abs(middleY(*copy) - middleY(*close)) <= 4;
      },
      kMessageWait, 250ms);
  writePng(shot, viewer.png("details_log.png"));
  if (!opened) failStep("\"Details\" opened no log with Copy and Close (see " + viewer.png("details_log.png") + ")");
  passed("the session log is open: Copy " + copy->text() + ", Close " + close->text());

  display.click(viewer.window(), middleX(*copy), middleY(*copy));
  std::string pasted;
  const std::string reason = "the end-to-end keys did not match";
  if (!waitUntil(
          [&] {
            pasted = display.clipboardText(1s).value_or("");
            return pasted.find(reason) != std::string::npos;
          },
          kMessageWait, 200ms)) {
    failStep("the copied log does not say \"" + reason + "\": \"" + pasted + "\"");
  }
  if (pasted.find("the encrypted session could not be set up") == std::string::npos) {
    failStep("the copied log lacks the failure itself: \"" + pasted + "\"");
  }
  for (const std::string_view key : {kWrongKey, kHostKey}) {
    if (pasted.find(key) != std::string::npos) failStep("the log shows an end-to-end key: \"" + pasted + "\"");
  }
  passed("the log, pasted, says why: \"" + pasted + "\"");

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
