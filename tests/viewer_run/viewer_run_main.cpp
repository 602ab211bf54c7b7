// The viewer program run as a person runs it, against the fake host on loopback:
//
//   zvn_viewer_run [--png-dir DIR] -- ./scripts/run            (or the built zvn-viewer)
//
// starts the fake host streaming its test pattern, then the given command with
// "-host 127.0.0.1 -port P -connect -e2e K" in a home folder of its own, on the X display this
// program runs on. From outside, through the display alone, it waits until the pattern shows in
// the viewer's window (screenshot, colour probes at the pattern's block centres), clicks the
// middle of the picture with the server's own pointer and checks the host received exactly the
// "button" press and release for that point, then closes the window as a window manager would
// and checks the viewer said "bye" and ended with status 0. Exit status 0 when every step held;
// 1 with a line naming the step that did not.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "fakehost/fake_host.h"
#include "fakehost/input_log.h"
#include "fakehost/video_source.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/x_display.h"
#include "videofeed/videofeed.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchdog = 300s;       // the whole run, a build by ./scripts/run included
constexpr auto kWindowWait = 240s;     // the command may build the viewer first
constexpr auto kPictureWait = 30s;     // from the window to the pattern on screen
constexpr auto kMessageWait = 10s;     // a click or a close reaching the host
constexpr auto kExitWait = 20s;        // the viewer ending after its window closed
constexpr std::string_view kKey = "246810";
constexpr int kPictureW = 640, kPictureH = 360;

[[noreturn]] void failStep(const std::string& what) {
  std::fprintf(stderr, "viewer run: FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void passed(const std::string& what) { std::fprintf(stderr, "viewer run: ok: %s\n", what.c_str()); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = 100ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

struct Command {
  std::string pngDir = ".";
  std::vector<std::string> viewer;
};

Command parse(int argc, char** argv) {
  Command command;
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    if (std::string(argv[i]) == "--png-dir" && i + 1 < argc) {
      command.pngDir = argv[++i];
    } else {
      failStep(std::string("unknown argument ") + argv[i] + " (usage: zvn_viewer_run [--png-dir DIR] -- COMMAND...)");
    }
  }
  for (++i; i < argc; ++i) command.viewer.emplace_back(argv[i]);
  if (command.viewer.empty()) failStep("no viewer command after --");
  return command;
}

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

int run(const Command& command) {
  auto display = XDisplay::open();
  if (!display) failStep(display.error().text());

  fakehost::Options hostOptions;
  hostOptions.key = std::string(kKey);
  hostOptions.script.video = {.codec = fakehost::VideoCodec::Jpeg, .width = kPictureW, .height = kPictureH,
                              .pictures = 1};
  auto host = fakehost::FakeHost::start(hostOptions);
  if (!host) failStep("fake host: " + host.error().text());
  auto& log = (*host)->log();
  const auto pattern = fakehost::VideoSource::pictureAt(hostOptions.script.video, 0);

  testsupport::TempDir home;
  base::ProcessOptions options;
  options.argv = command.viewer;
  for (const std::string& flag : {std::string("-host"), std::string("127.0.0.1"), std::string("-port"),
                                  std::to_string((*host)->port()), std::string("-connect"), std::string("-e2e"),
                                  std::string(kKey)}) {
    options.argv.push_back(flag);
  }
  options.extraEnvironment = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.file("config"), "TMPDIR=" + home.path()};
  options.output = base::OutputMode::Inherit;
  auto viewer = base::Process::spawn(options);
  if (!viewer) failStep("start the viewer: " + viewer.error().text());
  passed("started the viewer for 127.0.0.1:" + std::to_string((*host)->port()));

  std::optional<unsigned long> window;
  if (!waitUntil([&] { return (window = (*display)->windowOf((*viewer)->pid())).has_value(); }, kWindowWait, 200ms)) {
    failStep("the viewer opened no window");
  }
  passed("the viewer's window is on the display");

  if (!log.waitFor(fakehost::isOutbound("consent"), kPictureWait)) failStep("the viewer did not connect");
  Shot shot;
  std::optional<Box> box;
  ProbeResult probed;
  const bool shown = waitUntil(
      [&] {
        shot = (*display)->grab(*window);
        box = findPicture(shot, pattern);
        probed = box ? probe(shot, *box, pattern) : ProbeResult{};
        return probed.ok();
      },
      kPictureWait, 250ms);
  const std::string png = command.pngDir + "/viewer_run_connected.png";
  writePng(shot, png);
  if (!shown) failStep("the pattern is not in the window (" + (box ? box->text() + ", " + probed.firstMiss : "not found") + "; see " + png + ")");
  passed("the pattern shows " + box->text() + " in a " + std::to_string(shot.width) + "x" +
         std::to_string(shot.height) + " window, " + std::to_string(probed.matched) + " block centres match (" + png + ")");

  const int cx = box->x + box->width / 2, cy = box->y + box->height / 2;
  (*display)->click(*window, cx, cy);
  if (!waitUntil([&] { return log.count(fakehost::isInbound("button")) >= 2; }, kMessageWait)) {
    failStep("the click did not reach the host");
  }
  std::this_thread::sleep_for(300ms);  // nothing more may follow
  // One screen pixel of the picture, either way, is as close as a screenshot can place it.
  checkButtons(fakehost::inputTexts(log), pictureX(*box, cx), pictureY(*box, cy),
               1.5 / std::min(box->width, box->height));

  (*display)->askToClose(*window);
  auto status = (*viewer)->wait(kExitWait);
  if (!status) {
    const bool stillThere = (*display)->windowOf((*viewer)->pid()).has_value();
    (void)(*viewer)->kill();
    failStep(std::string("the viewer did not end after it was asked to close its window (the window is ") +
             (stillThere ? "still there" : "gone") + ")");
  }
  if (!status->success()) failStep("the viewer ended with " + status->toString());
  passed("the viewer ended with status 0 when its window closed");
  if (!log.waitFor(fakehost::isInbound("bye"), kMessageWait)) failStep("the viewer did not say \"bye\"");
  passed("the host received \"bye\"");
  (*host)->stop();
  return 0;
}

}  // namespace
}  // namespace viewerrun

int main(int argc, char** argv) {
  std::thread([] {
    std::this_thread::sleep_for(viewerrun::kWatchdog);
    viewerrun::failStep("hung");
  }).detach();
  return viewerrun::run(viewerrun::parse(argc, argv));
}
