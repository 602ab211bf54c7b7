/*
 * Gets one application path admitted by the macOS application firewall; on other systems it only
 * logs that there is nothing to do. The admission goes from cheap checks to costly ones: is the
 * firewall on, is the path already admitted, can the tool add it directly, and only last the
 * administrator prompt. Each process starts through runTool, so a runner set in Tools replaces
 * them all.
 */
#include "firewall/firewall.h"

#include "base/format.h"
#include "base/text.h"
#include "dbg/quiet.h"

namespace firewall {
namespace {

constexpr std::array<PortRule, 4> kDefaultPorts{{{"TCP", 9150}, {"UDP", 9150}, {"UDP", 9152}, {"UDP", 9155}}};

base::Result<base::CaptureResult> runTool(const Tools& tools, const std::vector<std::string>& argv,
                                          base::Duration timeout) {
  if (tools.run) return tools.run(argv, timeout);
  return base::runCapture(argv, timeout);
}

void writeQuiet(const Tools& tools, std::string_view line) {
  if (tools.quiet) {
    tools.quiet(line);
    return;
  }
  dbg::Quiet("%s", line);
}

// Runs the firewall tool; the output when it ran and succeeded.
std::optional<std::string> askTool(const Tools& tools, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), tools.firewallTool);
  auto run = runTool(tools, arguments, kToolTimeout);
  // A tool that could not start and one that exited with an error look the same to the caller, but
  // success with empty output still counts as an answer.
  if (!run || !run->status.success()) return std::nullopt;
  return std::move(run->output);
}

}  // namespace

std::span<const PortRule> DefaultPorts() { return kDefaultPorts; }

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string appleScriptEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string promptScript(std::string_view firewallTool, std::string_view applicationPath) {
  // Shell quoting comes first and AppleScript escaping second, because AppleScript decodes its
  // literal before the shell reads the command. The path a'b becomes 'a'\''b' and then 'a'\\''b'
  // in the script.
  const std::string tool = shellQuote(firewallTool);
  const std::string app = shellQuote(applicationPath);
  const std::string command = tool + " --add " + app + " && " + tool + " --unblockapp " + app;
  return base::format("do shell script \"%s\" with prompt \"%s\" with administrator privileges",
                      appleScriptEscape(command), appleScriptEscape(kPromptText));
}

int ensure(const std::string& applicationPath, const Tools& tools) {
  auto state = askTool(tools, {"--getglobalstate"});
  if (!state) return kToolFailed;
  if (base::contains(base::toLowerAscii(*state), "disabled")) return kFirewallOff;
  if (applicationPath.empty()) return kToolFailed;

  // A failed listing is not an error here; the code goes on and tries to add the program.
  if (auto listed = askTool(tools, {"--listapps"});
      listed && base::contains(*listed, applicationPath) && !base::contains(*listed, applicationPath + " ( Block "))
    return kAlreadyListed;

  // The second command runs only after the first succeeded. If either fails, the prompt repeats
  // both with administrator rights.
  if (askTool(tools, {"--add", applicationPath}) && askTool(tools, {"--unblockapp", applicationPath})) return kAdded;

  auto prompt = runTool(tools, {tools.scriptRunner, "-e", promptScript(tools.firewallTool, applicationPath)},
                        kPromptTimeout);
  if (!prompt) return kPromptFailed;
  if (prompt->status.success()) return kAdded;
  if (prompt->status.code == 1) return kPromptCanceled;
  return kPromptFailed;
}

int Ensure(std::span<const PortRule> rules, const std::string& applicationPath, const Tools& tools) {
  (void)rules;  // the macOS firewall admits applications, not ports
#if defined(__APPLE__)
  return ensure(applicationPath, tools);
#else
  (void)applicationPath;
  writeQuiet(tools, kNoFirewallLine);
  return kFirewallOff;
#endif
}

}  // namespace firewall
