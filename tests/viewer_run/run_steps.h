// Steps shared by the runs of the viewer program from outside: a fake host streaming the test
// pattern, the viewer started in a home folder of its own, its window found on the display, the
// pattern waited for on screen, and the window closed as a window manager closes it. A step
// that does not happen ends the run with status 1 and a line naming it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "fakehost/fake_host.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/picture_finder.h"
#include "tests/viewer_run/x_display.h"

namespace viewerrun {

inline constexpr std::string_view kHostKey = "246810";
// The name the fake host gives itself in "hostinfo", which the window's title then shows.
inline constexpr std::string_view kHostName = "pattern-host";
inline constexpr auto kWindowWait = std::chrono::seconds(240);  // the command may build the viewer first
inline constexpr auto kPictureWait = std::chrono::seconds(30);  // from the window to the pattern on screen
inline constexpr auto kMessageWait = std::chrono::seconds(10);  // a click or a close reaching the host
inline constexpr auto kExitWait = std::chrono::seconds(20);     // the viewer ending after its window closed

[[noreturn]] void failStep(const std::string& what);
void passed(const std::string& what);
// Polls done() every `every` until it holds or `limit` passed; returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(100));

// The options of the pattern host below: the key, the consent, one JPEG picture of the pattern,
// the name and version in "hostinfo".
fakehost::Options patternHostOptions(const fakehost::Consent& consent = {}, std::string key = std::string(kHostKey),
                                     std::string version = {});

// The fake host on loopback with a key (the one above unless told), named as above, streaming one
// picture of the test pattern once it has the person's consent (given at once unless `consent`
// says otherwise); with `relayTunnels` it dials the targets of the viewer's port forwards. It
// reports the viewer's own version unless `version` names another, and shares the folder
// `filesRoot` as its file side when one is given, naming `dropTarget` (host form) as the folder
// under any point of its screen.
class PatternHost {
 public:
  explicit PatternHost(const fakehost::Consent& consent = {}, std::string key = std::string(kHostKey),
                       bool relayTunnels = false, std::string version = {}, std::string filesRoot = {},
                       std::string dropTarget = {});
  // The same host with other options (patternHostOptions() and what the run changes in them).
  explicit PatternHost(fakehost::Options options);
  fakehost::FakeHost& host() { return **host_; }
  uint16_t port() { return host().port(); }
  const openh264::RgbaImage& pattern() const { return pattern_; }

 private:
  base::Result<std::unique_ptr<fakehost::FakeHost>> host_;
  openh264::RgbaImage pattern_;
};

// A light window manager that honours full screen (openbox), started on the run's display for the
// steps that need one and stopped when this goes. A program must start after it to see it: the
// window toolkit asks at its start what the manager supports.
class WindowManager {
 public:
  explicit WindowManager(XDisplay& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  XDisplay& display_;
  testsupport::TempDir home_;
  std::unique_ptr<base::Process> process_;
};
inline constexpr auto kManagerWait = std::chrono::seconds(20);  // the manager announcing itself

// One run of the viewer command in a home folder of its own.
class ViewerUnderTest {
 public:
  ViewerUnderTest(XDisplay& display, std::string pngDir) : display_(display), pngDir_(std::move(pngDir)) {}
  const testsupport::TempDir& home() const { return home_; }
  // Writes preferences naming the text size `scale` (the home's menu's choice) before the start;
  // 0 (Auto) writes nothing.
  void nameTextSize(double scale);
  // The viewer's credential store item (the secret members of its preferences, as JSON), written
  // before the start or read after the run; "" when there is none.
  void storeSecrets(const std::string& json);
  std::string secrets() const;
  // Starts the command with these flags (and "NAME=value" environment entries) added and waits
  // for its window. With `stderrFile` the program's standard error goes to the end of that file
  // instead of ours.
  void start(const std::vector<std::string>& command, const std::vector<std::string>& flags,
             const std::vector<std::string>& environment = {}, const std::string& stderrFile = {});
  unsigned long window() const { return *window_; }
  // The viewer's resident memory in bytes, the sanitizer's shadow left out (-1 when it cannot be
  // read).
  int64_t residentBytes() const;
  Shot grab() { return display_.grab(*window_); }
  // Grabs until the host's pattern shows, probed at its block centres; the box it lies in.
  Box waitForPattern(const openh264::RgbaImage& pattern, const std::string& pngName);
  // Closes the window as a window manager does; the viewer must end with status 0 within `limit`.
  void closeAndExpectExit(std::chrono::milliseconds limit = kExitWait);
  // The viewer ends by itself (its own close) with status 0 within `limit`; `why` names the step.
  void expectExit(const std::string& why, std::chrono::milliseconds limit = kExitWait);
  // Sends the program `signal`; it must end with status 0 within `limit`, as after its close.
  void endWithSignalAndExpectExit(int signal, std::chrono::milliseconds limit = kExitWait);
  // The same, and how long it took from the close to the end of the program.
  std::chrono::steady_clock::duration closeAndTimeExit(std::chrono::milliseconds limit = kExitWait);
  // Waits until the window's title reads `want`; the run fails naming the title it has.
  void expectTitle(const std::string& want);
  // The window's place on its display once `fits` holds for it (within kMessageWait); the run
  // fails naming `what` and the place the window has.
  WindowPlace waitForPlace(const std::string& what, const std::function<bool(const WindowPlace&)>& fits);
  std::string png(const std::string& name) const { return pngDir_ + "/" + name; }

 private:
  XDisplay& display_;
  std::string pngDir_;
  testsupport::TempDir home_;
  std::unique_ptr<base::Process> process_;
  std::optional<unsigned long> window_;
};

}  // namespace viewerrun
