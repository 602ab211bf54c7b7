#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/build_settings.h"
#include "fakehost/input_log.h"
#include "fakehost/message_log.h"
#include "fakehost/video_source.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "videofeed/videofeed.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The press and release a click at picture point (x, y) must arrive as: the primary button is
// button 0, which the message leaves out, and a release leaves out "down".
void checkButtons(const std::vector<std::string>& texts, double x, double y, double slack) {
  std::vector<nlohmann::json> buttons;
  for (const auto& text : texts) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_object() && json.value("kind", "") == "button") buttons.push_back(json);
  }
  if (buttons.size() != 2) failStep("the host received " + std::to_string(buttons.size()) + " \"button\" messages, not 2");
  const auto keys = [](const nlohmann::json& j) {
    std::vector<std::string> names;
    for (const auto& [name, value] : j.items()) names.push_back(name);
    return names;
  };
  const std::vector<std::string> pressKeys{"down", "kind", "x", "y"}, releaseKeys{"kind", "x", "y"};
  if (keys(buttons[0]) != pressKeys || buttons[0]["down"] != true) failStep("press: " + buttons[0].dump());
  if (keys(buttons[1]) != releaseKeys) failStep("release: " + buttons[1].dump());
  for (const auto& b : buttons) {
    if (!b["x"].is_number() || !b["y"].is_number() || std::fabs(b["x"].get<double>() - x) > slack ||
        std::fabs(b["y"].get<double>() - y) > slack) {
      failStep("a button message for another point than (" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + b.dump());
    }
  }
  if (buttons[0]["x"] != buttons[1]["x"] || buttons[0]["y"] != buttons[1]["y"]) failStep("press and release differ");
  passed("the host received exactly " + buttons[0].dump() + " then " + buttons[1].dump());
}

fakehost::VideoPlan patternPlan(int pictures) {
  return {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = pictures};
}

// A JPEG tile whose frame header claims `width` pixels: the first frame header's width field set.
std::vector<uint8_t> claimingWidth(std::vector<uint8_t> tile, uint16_t width) {
  for (size_t i = 9; i + 8 < tile.size(); ++i) {
    if (tile[i] == 0xFF && (tile[i + 1] == 0xC0 || tile[i + 1] == 0xC2)) {
      tile[i + 7] = uint8_t(width >> 8);
      tile[i + 8] = uint8_t(width);
      return tile;
    }
  }
  failStep("no frame header in the JPEG tile");
}

// Tiles the viewer's JPEG decoder fails on are dropped one by one: the host's next pictures show.
void checkBadTilesSpoilNothing(fakehost::HostSession& session, ViewerUnderTest& viewer) {
  auto tile = *openh264::RgbaImage::make(64, 64);
  const auto good = videofeed::tilePayload(0, 0, videofeed::encodeJpeg(tile, 90));
  auto cut = good;
  cut.resize(cut.size() / 2);
  for (const auto& bad : {claimingWidth(good, 65535), cut}) {
    if (!session.sendVideo(bad)) failStep("the host could not send a bad tile");
  }
  const auto plan = patternPlan(2);
  session.startVideo(plan);
  viewer.waitForPattern(fakehost::VideoSource::pictureAt(plan, 1), "viewer_run_after_bad_tiles.png");
  passed("pictures after a tile claiming 65535 pixels and a cut-off tile still show");
}

// A host that asks for a large picture, paints one tile into it and goes back to its pattern
// leaves the viewer within 64 MiB of the memory it had before: the large picture's buffers and
// texture go as soon as the window shows the small one. 8192 x 8192 (256 MiB a copy) shows the
// fault as well as the largest size does, at a quarter of the cost for a loaded machine.
void checkLargePictureGoes(fakehost::HostSession& session, ViewerUnderTest& viewer) {
  constexpr int64_t kMiB = 1 << 20;
  constexpr int64_t kSlack = 64 * kMiB;
  constexpr uint16_t kSide = 8192;
  const int64_t before = viewer.residentBytes();
  if (before <= 0) failStep("cannot read the viewer's memory");
  auto corner = *openh264::RgbaImage::make(64, 64);
  std::fill(corner.data(), corner.data() + corner.byteSize(), uint8_t(180));
  session.stopVideo();
  if (!session.sendVideo(videofeed::sizePayload(kSide, kSide)) ||
      !session.sendVideo(videofeed::tilePayload(kSide - 64, kSide - 64, videofeed::encodeJpeg(corner, 90)))) {
    failStep("the host could not send the large picture");
  }
  int64_t large = before;
  // The window's copy of the large picture alone is 256 MiB.
  if (!waitUntil([&] { return (large = viewer.residentBytes()) - before > 192 * kMiB; }, kPictureWait)) {
    failStep("the large picture never took its memory (" + std::to_string((large - before) / kMiB) + " MiB)");
  }
  passed("the viewer holds the 8192x8192 picture: " + std::to_string((large - before) / kMiB) + " MiB more");

  const auto plan = patternPlan(1);
  session.startVideo(plan);
  viewer.waitForPattern(fakehost::VideoSource::pictureAt(plan, 0), "viewer_run_after_large_picture.png");
  int64_t after = large;
  if (!waitUntil([&] { return (after = viewer.residentBytes()) - before < kSlack; }, std::chrono::seconds(1))) {
    failStep("the viewer kept " + std::to_string((after - before) / kMiB) +
             " MiB of the large picture after the small one showed (" + std::to_string(before / kMiB) + " MiB before, " +
             std::to_string(large / kMiB) + " MiB with it)");
  }
  passed("back to the pattern, the viewer is within " + std::to_string((after - before) / kMiB) +
         " MiB of its memory before the large picture");
}

}  // namespace

void runConnect(XDisplay& display, const Command& command) {
  PatternHost host;
  auto& log = host.host().log();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  if (!log.waitFor(fakehost::isOutbound("consent"), kPictureWait)) {
    // The host's last event says how far the connection came ("handshake failed: ...", say).
    const auto entries = log.entries();
    failStep("the viewer did not connect (" +
             (entries.empty() ? std::string("the host saw nothing") : fakehost::describe(entries.back(), log.origin())) +
             ")");
  }
  const Box box = viewer.waitForPattern(host.pattern(), "viewer_run_connected.png");
  // The task bar names the window after the machine it shows.
  viewer.expectTitle("ZVN Viewer — " + std::string(kHostName));

  const int cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  display.click(viewer.window(), cx, cy);
  if (!waitUntil([&] { return log.count(fakehost::isInbound("button")) >= 2; }, kMessageWait)) {
    failStep("the click did not reach the host");
  }
  std::this_thread::sleep_for(300ms);  // nothing more may follow
  // One screen pixel of the picture, either way, is as close as a screenshot can place it.
  checkButtons(fakehost::inputTexts(log), pictureX(box, cx), pictureY(box, cy),
               1.5 / std::min(box.width, box.height));

  auto session = host.host().latestSession();
  if (!session) failStep("the host has no session");
  checkBadTilesSpoilNothing(*session, viewer);
  checkLargePictureGoes(*session, viewer);

  viewer.closeAndExpectExit();
  if (!log.waitFor(fakehost::isInbound("bye"), kMessageWait)) failStep("the viewer did not say \"bye\"");
  passed("the host received \"bye\"");
  host.host().stop();
}

// "-e2e" with the shipped key is the key to use as given: a host still on the shipped key is
// reached although the user has a default key of their own, and the shipped key is not stored
// for the host (only an explicit save does that).
void runShippedKey(XDisplay& display, const Command& command) {
  const std::string shipped(base::build::kBuiltinE2EKey);
  const std::string ownDefault = R"({"e2ePin":"MY-OWN-DEFAULT"})";
  PatternHost host(fakehost::Consent{}, shipped);
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.storeSecrets(ownDefault);
  viewer.start(command.viewer,
               {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", shipped});
  if (!host.host().log().waitFor(fakehost::isOutbound("consent"), kPictureWait)) {
    failStep("with a default key of the user's own, \"-e2e " + shipped + "\" did not connect to a host on that key");
  }
  viewer.waitForPattern(host.pattern(), "viewer_run_shipped_key.png");
  viewer.closeAndExpectExit();
  const auto stored = nlohmann::json::parse(viewer.secrets(), nullptr, false);
  if (!stored.is_object() || stored.value("e2ePin", "") != "MY-OWN-DEFAULT" ||
      (stored.contains("e2eKeys") && !stored["e2eKeys"].empty())) {
    failStep("after the run the stored keys are no longer only the user's own default key");
  }
  passed("\"-e2e " + shipped + "\" connected over the user's own default key, which stays the only stored key");
  host.host().stop();
}

}  // namespace viewerrun
