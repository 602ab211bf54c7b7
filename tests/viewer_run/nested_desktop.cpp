#include "tests/viewer_run/nested_desktop.h"

#include <cctype>
#include <thread>

#include "base/files.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kStopWait = std::chrono::seconds(10);
constexpr size_t kMostNumberBytes = 64;

}  // namespace

NestedDesktop::NestedDesktop(const std::vector<HeadSize>& heads) {
  base::ProcessOptions options;
  // Xephyr picks its display number and writes it to descriptor 3 (-displayfd), which the shell
  // sends into a file; the shell then becomes Xephyr, so stopping the process stops the server.
  // -noreset: a run that closes one connection and opens the next is never refused meanwhile.
  options.argv = {"/bin/sh", "-c", "exec Xephyr -displayfd 3 -nolisten tcp -noreset +xinerama \"$@\" 3>\"$ZVN_DISPLAY_FILE\"",
                  "sh"};
  int left = 0;
  for (const HeadSize& head : heads) {
    options.argv.push_back("-screen");
    options.argv.push_back(std::to_string(head.width) + "x" + std::to_string(head.height));
    heads_.push_back({left, 0, head.width, head.height});
    left += head.width;
  }
  const std::string numberFile = scratch_.file("display");
  options.extraEnvironment = {"ZVN_DISPLAY_FILE=" + numberFile};
  options.output = base::OutputMode::Inherit;
  auto started = base::Process::spawn(options);
  if (!started) failStep("start Xephyr (scripts/packages.txt installs xserver-xephyr): " + started.error().text());
  server_ = std::move(*started);
  std::string number;
  const bool listening = waitUntil(
      [&] {
        number.clear();
        for (const char c : base::readFile(numberFile, kMostNumberBytes).value_or("")) {
          if (std::isdigit(static_cast<unsigned char>(c))) number += c;
        }
        return !number.empty();
      },
      kNestedStartWait, 100ms);
  if (!listening) failStep("Xephyr did not start listening");
  name_ = ":" + number;
  passed("a desktop of " + std::to_string(heads.size()) + " displays (Xephyr, Xinerama) on " + name_);
}

NestedDesktop::~NestedDesktop() {
  (void)server_->kill();
  (void)server_->wait(kStopWait);
}

std::unique_ptr<XDisplay> NestedDesktop::open() const {
  auto display = XDisplay::open(name_);
  if (!display) failStep(display.error().text());
  return std::move(*display);
}

}  // namespace viewerrun
