// The system's light or dark appearance, asked of the desktop.
//
// On Linux the question goes to GNOME's setting "color-scheme" through the command gsettings,
// run with an argument list (no shell) and killed when it takes longer than kProbeTimeout.
// The probe is a plain function so tests and other platforms can put their own in its place.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace theme {

enum class Appearance {
  NoAnswer,  // the system could not be asked or gave no usable answer
  Light,
  Dark,
};

using AppearanceProbe = std::function<Appearance()>;

// How long one question to the system may take.
inline constexpr std::chrono::seconds kProbeTimeout{2};

// The command asked on Linux, as an argument list.
inline constexpr std::string_view kColorSchemeCommand[] = {"gsettings", "get", "org.gnome.desktop.interface",
                                                           "color-scheme"};

// What one run of a command gave.
struct ProbeRun {
  bool started = false;   // false when the command could not be run at all
  bool timedOut = false;  // stopped at kProbeTimeout
  int exitStatus = -1;
  std::string output;     // standard output
};

// The answer in a run of kColorSchemeCommand, read from the last line of its output:
// "'prefer-dark'" is Dark, "'default'" and "'prefer-light'" are Light; a run that did not start,
// timed out, failed or printed anything else is NoAnswer.
Appearance appearanceFromColorScheme(const ProbeRun& run);

// Runs `argv` (no shell), kills it after `timeout`, and reads its output as above.
Appearance probeColorScheme(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout);

// The probe of this platform: kColorSchemeCommand bounded by kProbeTimeout.
Appearance probeSystemAppearance();

}  // namespace theme
