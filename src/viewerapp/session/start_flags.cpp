/*
 * Turns the command line into a FlagsResult: flags are bound to the fields of StartOpts, the parse
 * fills them, and its outcome decides whether the caller goes on (exitCode unset) or prints the
 * text in out or err and ends.
 */
#include "viewerapp/session/start_flags.h"

#include "base/flags.h"

namespace viewerapp {
namespace {

void defineStartFlags(base::FlagSet& flags, StartOpts& opts) {
  flags.stringFlag("host", &opts.host, "host address to connect to (default: last used, else 127.0.0.1)");
  flags.intFlag("port", &opts.port, "host port (default: last used, else 9150)");
  flags.boolFlag("view", &opts.view, "view-only (no control/input rights)");
  flags.stringFlag("e2e", &opts.e2eKey, "end-to-end key for this host (used by the unified ZVN launcher)");
  flags.boolFlag("connect", &opts.autoConnect, "connect immediately after opening (used by the unified ZVN launcher)");
  flags.boolFlag("resetwindow", &opts.resetWindow, "forget the remembered window size and open full screen");
  flags.boolFlag("zvn", &opts.zvn, "open the combined ZVN Home and in-window Viewer");
}

}  // namespace

FlagsResult startFlags(const std::string& program, std::span<const std::string> args,
                       const std::function<void()>& resetWindow) {
  FlagsResult result;
  base::FlagSet flags(program);
  // Bound to the returned object itself, so parsed values need no copying.
  defineStartFlags(flags, result.opts);
  const auto outcome = flags.parse(args);
  switch (outcome.kind) {
    case base::FlagSet::Outcome::Kind::Parsed:
      // Reached only after a clean parse: "-resetwindow" next to a malformed flag resets nothing.
      // An empty callback is skipped.
      if (result.opts.resetWindow && resetWindow) resetWindow();
      break;
    case base::FlagSet::Outcome::Kind::Help:
      result.out = flags.usage();
      result.exitCode = 0;
      break;
    case base::FlagSet::Outcome::Kind::Failed:
      result.err = outcome.error + "\n" + flags.usage();
      result.exitCode = kExitUsage;
      break;
  }
  return result;
}

}  // namespace viewerapp
