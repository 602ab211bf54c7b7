// firewall: admits this program through the application firewall once per start, so that
// direct dials, LAN discovery answers and punched paths can reach it. The macOS firewall admits
// applications, not ports: `ensure` asks its command-line tool and, when the tool alone cannot
// add the program, asks the user for administrator rights through the script runner. On other
// systems there is no such firewall: `Ensure` starts no process and says so in the quiet log.
//
//   std::thread([path] { firewall::Ensure(firewall::DefaultPorts(), path); }).detach();
//
// Nothing is kept between calls; every child process is waited for before the next starts.
// Any thread may call it; start-up runs it on a task of its own and ignores the result.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "base/result.h"

namespace firewall {

struct PortRule {
  std::string_view protocol;  // "TCP" or "UDP"
  int port;
  bool operator==(const PortRule&) const = default;
};

// TCP 9150, UDP 9150, UDP 9152, UDP 9155, in this order.
std::span<const PortRule> DefaultPorts();

// The outcome of an admission.
enum Result : int {
  kFirewallOff = 0,     // nothing to do
  kAlreadyListed = 1,   // listed and not blocked
  kAdded = 2,           // added and unblocked (directly or after the administrator prompt)
  kPromptCanceled = 3,  // the user cancelled the administrator prompt
  kToolFailed = 4,      // the firewall tool could not be run, or no application path
  kPromptFailed = 5,    // any other failure of the prompt step
};

inline constexpr const char* kFirewallTool = "/usr/libexec/ApplicationFirewall/socketfilterfw";
inline constexpr const char* kScriptRunner = "osascript";
inline constexpr const char* kPromptText =
    "ZVN needs to accept incoming connections so other devices on this network can reach it.";
inline constexpr const char* kNoFirewallLine = "firewall: no application firewall on linux — admission skipped";

// The firewall tool answers at once; the prompt waits for a person.
inline constexpr base::Duration kToolTimeout = std::chrono::seconds(30);
inline constexpr base::Duration kPromptTimeout = std::chrono::minutes(10);

// Runs argv to its end (never through a shell): its status and output, or the error when it
// could not be started.
using ToolRunner =
    std::function<base::Result<base::CaptureResult>(const std::vector<std::string>& argv, base::Duration timeout)>;

struct Tools {
  ToolRunner run;                               // default: base::runCapture
  std::string firewallTool = kFirewallTool;
  std::string scriptRunner = kScriptRunner;
  std::function<void(std::string_view line)> quiet;  // default: the quiet diagnostic log
};

// The admission: on macOS `ensure` with the path (the rules are not used there); elsewhere it
// starts no process, writes kNoFirewallLine and returns kFirewallOff.
int Ensure(std::span<const PortRule> rules, const std::string& applicationPath, const Tools& tools = {});

// The macOS admission logic, on whatever tools `tools` names.
int ensure(const std::string& applicationPath, const Tools& tools = {});

// The path as one POSIX shell word: single quotes, each ' written as '\''.
std::string shellQuote(std::string_view text);
// The text inside an AppleScript string literal: every \ and " escaped by a backslash.
std::string appleScriptEscape(std::string_view text);
// The one AppleScript statement of the administrator prompt.
std::string promptScript(std::string_view firewallTool, std::string_view applicationPath);

}  // namespace firewall
