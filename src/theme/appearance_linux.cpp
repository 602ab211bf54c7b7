#include "theme/appearance.h"

#include "base/text.h"

namespace theme {

Appearance appearanceFromColorScheme(const ProbeRun& run) {
  if (!run.started || run.timedOut || run.exitStatus != 0) return Appearance::NoAnswer;
  std::string_view value = base::trimSpace(run.output);
  // gsettings prints the string value quoted: 'prefer-dark'.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  if (value == "prefer-dark") return Appearance::Dark;
  if (value == "default" || value == "prefer-light") return Appearance::Light;
  return Appearance::NoAnswer;
}

Appearance probeSystemAppearance() {
  // Running the command waits for the shared process runner of base; until then the system is
  // not asked and "follow the system" looks dark, as it does whenever the system gives no answer.
  return Appearance::NoAnswer;
}

}  // namespace theme
