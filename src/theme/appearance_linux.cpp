#include "theme/appearance.h"

#include <string>
#include <vector>

#include "base/process.h"
#include "base/text.h"

namespace theme {
namespace {

// The last line with text: the value comes last, after any warnings the tool may print (the
// captured output holds standard error too).
std::string_view lastLine(std::string_view output) {
  std::string_view last;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    if (const std::string_view line = base::trimSpace(output.substr(start, end - start)); !line.empty()) last = line;
    start = end + 1;
  }
  return last;
}

}  // namespace

Appearance appearanceFromColorScheme(const ProbeRun& run) {
  if (!run.started || run.timedOut || run.exitStatus != 0) return Appearance::NoAnswer;
  std::string_view value = lastLine(run.output);
  // gsettings prints a string value quoted: 'prefer-dark'.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  if (value == "prefer-dark") return Appearance::Dark;
  if (value == "default" || value == "prefer-light") return Appearance::Light;
  return Appearance::NoAnswer;
}

Appearance probeColorScheme(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout) {
  ProbeRun probe;
  auto run = base::runCapture(argv, timeout);  // kills the tool at the time limit
  if (!run) {
    // Not started at all (no gsettings), or stopped at the time limit.
    probe.timedOut = run.error().is(base::kProcessTimeout);
    probe.started = probe.timedOut;
    return appearanceFromColorScheme(probe);
  }
  probe.started = true;
  probe.exitStatus = run->status.code;
  probe.output = std::move(run->output);
  return appearanceFromColorScheme(probe);
}

Appearance probeSystemAppearance() {
  return probeColorScheme(std::vector<std::string>(std::begin(kColorSchemeCommand), std::end(kColorSchemeCommand)),
                          kProbeTimeout);
}

}  // namespace theme
