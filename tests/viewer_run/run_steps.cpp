/*
 * Runs real processes around the viewer and turns each expected effect into a timed wait, a line
 * on standard error and, on failure, the end of the whole run. Waits for outside effects go
 * through waitUntil, which polls the display, while process ends are awaited on the process
 * itself. ViewerUnderTest has an order: preferences and secrets are written into its home first,
 * start() then fills process_ and window_, and the title, place, picture and exit steps
 * dereference those. A failing step never returns, so the code after a check can rely on what it
 * checked.
 */
#include "tests/viewer_run/run_steps.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/build_settings.h"
#include "base/files.h"
#include "base/format.h"
#include "fakehost/host_messages.h"
#include "fakehost/video_source.h"
#include "platform/credential_store.h"
#include "support/resident_memory.h"

namespace viewerrun {

using namespace std::chrono_literals;

// Ends through _Exit, so no destructor or atexit handler runs. A caller that wants a child process
// stopped must kill it before calling this, as the exit steps below do.
void failStep(const std::string& what) {
  std::fprintf(stderr, "viewer run: FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void passed(const std::string& what) { std::fprintf(stderr, "viewer run: ok: %s\n", what.c_str()); }

// The limit is looked at only after a failed check, so done() runs at least once, and its own
// duration can stretch the wait past the limit.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // One last check after the deadline catches an effect that arrived during the final sleep.
    // With a limit of 250 ms, an interval of 100 ms and a quick done(), checks fall at about 0,
    // 100, 200 and 300 ms, and the one at 300 is followed at once by this one.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

fakehost::Options patternHostOptions(const fakehost::Consent& consent, std::string key, std::string version) {
  fakehost::Options options;
  options.key = std::move(key);
  options.script.consent = consent;
  // A single still picture lets waitForPattern() ask for two equal grabs in a row.
  options.script.video = {.codec = fakehost::VideoCodec::Jpeg, .width = 640, .height = 360, .pictures = 1};
  if (version.empty()) version = std::string(base::build::kVersion);
  // Must follow the assignment of the whole consent above, which would overwrite it. Whatever
  // afterAccept the caller's consent carried is replaced by this one message.
  options.script.consent.afterAccept = {fakehost::hostinfoMsg(version, "linux", std::string(kHostName), "1234567890")};
  return options;
}

namespace {

// Adds the port forward and file settings that patternHostOptions() leaves at their defaults.
fakehost::Options withTunnels(fakehost::Options options, bool relayTunnels, std::string filesRoot = {},
                              std::string dropTarget = {}) {
  options.tunnels.relay = relayTunnels;
  options.files.root = std::move(filesRoot);
  options.files.dropTarget = std::move(dropTarget);
  return options;
}

}  // namespace

PatternHost::PatternHost(const fakehost::Consent& consent, std::string key, bool relayTunnels, std::string version,
                         std::string filesRoot, std::string dropTarget)
    : host_(fakehost::FakeHost::start(withTunnels(patternHostOptions(consent, std::move(key), std::move(version)),
                                                  relayTunnels, std::move(filesRoot), std::move(dropTarget)))) {
  if (!host_) failStep("fake host: " + host_.error().text());
  // Default options serve here because consent, key and version do not touch script.video: the
  // picture drawn for comparison is the one the host streams.
  pattern_ = fakehost::VideoSource::pictureAt(patternHostOptions().script.video, 0);
}

// The options are passed on without a move because the next initializer still reads them. The
// pattern comes from the caller's own video script, so a changed size or picture is also what the
// probes compare against.
PatternHost::PatternHost(fakehost::Options options)
    : host_(fakehost::FakeHost::start(options)),
      pattern_(fakehost::VideoSource::pictureAt(options.script.video, 0)) {
  if (!host_) failStep("fake host: " + host_.error().text());
}

WindowManager::WindowManager(XDisplay& display) : display_(display) {
  // Another manager would satisfy the wait below at once, and the run would then test against that
  // one instead of openbox.
  if (display_.hasWindowManager()) failStep("a window manager already runs on this display");
  base::ProcessOptions options;
  // Its own empty home: the configuration it reads is the one Debian installs.
  options.argv = {"openbox", "--sm-disable"};
  options.extraEnvironment = {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.file("config")};
  options.output = base::OutputMode::Inherit;
  auto process = base::Process::spawn(options);
  if (!process) failStep("start the window manager openbox (scripts/packages.txt installs it): " + process.error().text());
  process_ = std::move(*process);
  // A spawned process is not yet a manager in charge, so the constructor returns only once the
  // display reports one. A viewer started afterwards can then find it.
  if (!waitUntil([&] { return display_.hasWindowManager(); }, kManagerWait, 100ms)) {
    failStep("the window manager openbox did not announce itself on the display");
  }
  passed("the window manager openbox manages the display");
}

// The kill comes first so that the wait is short. Both happen before the members go, so the
// temporary home outlasts the wait for the process using it.
WindowManager::~WindowManager() {
  (void)process_->kill();
  (void)process_->wait(kExitWait);
}

void ViewerUnderTest::start(const std::vector<std::string>& command, const std::vector<std::string>& flags,
                            const std::vector<std::string>& environment, const std::string& stderrFile) {
  base::ProcessOptions options;
  // The shell only sends the program's standard error on and becomes the program (same process):
  // the command and the file are arguments and an environment entry, never parts of the script.
  if (!stderrFile.empty()) options.argv = {"/bin/sh", "-c", "exec \"$@\" 2>>\"$ZVN_RUN_STDERR\"", "sh"};
  // After "-c" and the script, the shell takes the next argument, "sh", as $0, so "$@" begins with
  // the command itself. For the command {"viewer"} and the flags {"-port", "5"} the shell executes
  // viewer -port 5. Without a stderrFile argv is empty here and the command is spawned directly.
  options.argv.insert(options.argv.end(), command.begin(), command.end());
  options.argv.insert(options.argv.end(), flags.begin(), flags.end());
  options.extraEnvironment = {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.file("config"),
                              "TMPDIR=" + home_.path()};
  if (!stderrFile.empty()) options.extraEnvironment.push_back("ZVN_RUN_STDERR=" + stderrFile);
  options.extraEnvironment.insert(options.extraEnvironment.end(), environment.begin(), environment.end());
  options.output = base::OutputMode::Inherit;
  auto process = base::Process::spawn(options);
  if (!process) failStep("start the viewer: " + process.error().text());
  process_ = std::move(*process);
  // The window is looked up by the spawned process's id, so the command has to become the viewer
  // rather than launch it as a child. The poll stores the window as it finds it, for the later
  // steps to use.
  if (!waitUntil([&] { return (window_ = display_.windowOf(process_->pid())).has_value(); }, kWindowWait, 200ms)) {
    failStep("the viewer opened no window");
  }
  passed("the viewer's window is on the display");
}

int64_t ViewerUnderTest::residentBytes() const {
  return process_ ? testsupport::residentBytes(process_->pid()) : -1;
}

void ViewerUnderTest::nameTextSize(double scale) {
  // A negative scale is treated like 0.
  if (scale <= 0) return;
  const std::string prefs = home_.file("config/qvr-viewer-prefs.json");
  if (!base::makeDirs(base::dirName(prefs)) ||
      !base::writeFileAtomic(prefs, base::format(R"({"uiScale":%v})", scale))) {
    failStep("write " + prefs);
  }
}

void ViewerUnderTest::storeSecrets(const std::string& json) {
  const std::string path = home_.file(std::string("config/") + platform::kSecretsFileName);
  // Mode 0600 leaves the file readable and writable by its owner alone.
  if (!base::makeDirs(base::dirName(path)) || !base::writeFileAtomic(path, json, {.mode = 0600})) {
    failStep("write " + path);
  }
}

// Two kinds of absence are kept apart: a store that cannot be loaded fails the run, while one that
// loads without an item gives "".
std::string ViewerUnderTest::secrets() const {
  auto item = platform::newFileCredentialStore(home_.file(std::string("config/") + platform::kSecretsFileName))->load();
  if (!item) failStep("read the viewer's secrets: " + item.error().text());
  return item->value_or("");
}

Box ViewerUnderTest::waitForPattern(const openh264::RgbaImage& pattern, const std::string& pngName) {
  // The window may still be taking its size (and the picture its place): the pattern counts as
  // shown when two grabs in a row are the same.
  Shot shot, before;
  std::optional<Box> box;
  ProbeResult probed;
  const bool shown = waitUntil(
      [&] {
        // The last grab has to be kept before the new one replaces it. The first poll compares
        // with an empty shot, so a picture already in place still takes a second poll, about 250
        // ms later, to count.
        before = std::move(shot);
        shot = grab();
        box = findPicture(shot, pattern);
        // Reset when no box is found, so a result from an earlier grab cannot pass for this one.
        probed = box ? probe(shot, *box, pattern) : ProbeResult{};
        return probed.ok() && shot.rgba == before.rgba;
      },
      kPictureWait, 250ms);
  // Written before the outcome is judged, so a failed run leaves the picture its message points
  // to.
  writePng(shot, png(pngName));
  if (!shown) {
    failStep("the pattern is not in the window (" + (box ? box->text() + ", " + probed.firstMiss : "not found") +
             "; see " + png(pngName) + ")");
  }
  passed("the pattern shows " + box->text() + " in a " + std::to_string(shot.width) + "x" +
         std::to_string(shot.height) + " window, " + std::to_string(probed.matched) + " block centres match (" +
         png(pngName) + ")");
  return *box;
}

void ViewerUnderTest::expectTitle(const std::string& want) {
  std::string title;
  // The title is kept outside the poll so that the failure can name the last one seen.
  if (!waitUntil([&] { return (title = display_.title(*window_)) == want; }, kMessageWait)) {
    failStep("the window's title is \"" + title + "\", not \"" + want + "\"");
  }
  passed("the window's title is \"" + want + "\"");
}

WindowPlace ViewerUnderTest::waitForPlace(const std::string& what,
                                          const std::function<bool(const WindowPlace&)>& fits) {
  std::optional<WindowPlace> place;
  if (!waitUntil(
          [&] {
            place = display_.placeOf(window());
            // The fit is asked only when the window has a place, which also makes the dereferences
            // after a successful wait valid.
            return place && fits(*place);
          },
          kMessageWait, std::chrono::milliseconds(200))) {
    failStep(what + " (the window is " + (place ? place->text() : "gone") + ")");
  }
  passed(what + ": " + place->text());
  return *place;
}

void ViewerUnderTest::closeAndExpectExit(std::chrono::milliseconds limit) { (void)closeAndTimeExit(limit); }

void ViewerUnderTest::expectExit(const std::string& why, std::chrono::milliseconds limit) {
  auto status = process_->wait(limit);
  if (!status) {
    // The window has to be looked up before the kill, which would take it away and make the
    // message say "gone" every time.
    const bool stillThere = display_.windowOf(process_->pid()).has_value();
    (void)process_->kill();
    failStep(why + ": the viewer did not end (its window is " + (stillThere ? "still there" : "gone") + ")");
  }
  if (!status->success()) failStep(why + ": the viewer ended with " + status->toString());
  passed(why + ": the viewer ended with status 0");
}

// Ending is not enough: the status must be a success too, and the two failures are reported
// separately.
void ViewerUnderTest::endWithSignalAndExpectExit(int signal, std::chrono::milliseconds limit) {
  if (auto sent = process_->signal(signal); !sent) failStep("signal the viewer: " + sent.error().text());
  auto status = process_->wait(limit);
  if (!status) {
    (void)process_->kill();
    failStep("the viewer did not end after signal " + std::to_string(signal));
  }
  if (!status->success()) failStep("after signal " + std::to_string(signal) + " the viewer ended with " + status->toString());
  passed("the viewer ended with status 0 after signal " + std::to_string(signal));
}

std::chrono::steady_clock::duration ViewerUnderTest::closeAndTimeExit(std::chrono::milliseconds limit) {
  // Taken before the request, so the time returned covers sending it as well as the viewer's
  // shutdown.
  const auto asked = std::chrono::steady_clock::now();
  display_.askToClose(*window_);
  auto status = process_->wait(limit);
  if (!status) {
    const bool stillThere = display_.windowOf(process_->pid()).has_value();
    (void)process_->kill();
    failStep(std::string("the viewer did not end after it was asked to close its window (the window is ") +
             (stillThere ? "still there" : "gone") + ")");
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  if (!status->success()) failStep("the viewer ended with " + status->toString());
  passed("the viewer ended with status 0 when its window closed");
  return took;
}

}  // namespace viewerrun
