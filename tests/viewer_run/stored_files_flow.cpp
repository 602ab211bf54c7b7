// The viewer started over stored files it cannot use, as a person may have them after a crash, a
// full disk or a stray tool: a FIFO where "ZVN/windows.json" belongs, a secrets file far over its
// size cap, and preferences that ask for a save at start (a custom "relay", which the start
// clears). The window must open, the start's save must go through with the bad secrets kept as
// "qvr-viewer-secrets.json.bad", and the close must leave a real "windows.json" with the FIFO
// kept as "windows.json.bad".
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/files.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"

namespace viewerrun {
namespace {

constexpr size_t kOversizedSecretsBytes = (1 << 20) + 4096;  // the secrets item is capped at 1 MiB

bool isFifo(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void runStoredFiles(XDisplay& display, const Command& command) {
  ViewerUnderTest viewer(display, command.pngDir);
  const std::string config = viewer.home().file("config");
  const std::string windows = config + "/ZVN/windows.json";
  const std::string secrets = config + "/qvr-viewer-secrets.json";
  const std::string prefs = config + "/qvr-viewer-prefs.json";
  if (!base::makeDirs(base::dirName(windows))) failStep("make " + base::dirName(windows));
  if (::mkfifo(windows.c_str(), 0600) != 0) failStep("make the FIFO " + windows);
  if (!base::writeFile(secrets, std::string(kOversizedSecretsBytes, ' '))) failStep("write " + secrets);
  if (!base::writeFile(prefs, R"({"relay":"ws://127.0.0.1:9/ws"})")) failStep("write " + prefs);

  viewer.start(command.viewer, {});
  passed("the start did not wait on the FIFO in place of windows.json");

  const auto secretsKept = [&] { return base::exists(secrets + ".bad"); };
  if (!waitUntil(secretsKept, kMessageWait)) failStep("the oversized secrets file was not kept as .bad");
  auto stored = base::readFile(prefs);
  auto json = stored ? nlohmann::json::parse(*stored, nullptr, false) : nlohmann::json();
  // The start clears a stored relay list: the key is then written empty or left out.
  if (!json.is_object() || json.value("relay", std::string()) != "")
    failStep("the start's save of the preferences did not go through: " + (stored ? *stored : stored.error().text()));
  passed("the start's save went through; the oversized secrets file is kept as qvr-viewer-secrets.json.bad");

  viewer.closeAndExpectExit();
  if (!isFifo(windows + ".bad")) failStep("the FIFO was not kept as windows.json.bad");
  if (!isRegularFile(windows)) failStep("no windows.json was written when the window closed");
  passed("the window's geometry was saved to a new windows.json; the FIFO is kept as windows.json.bad");
}

}  // namespace viewerrun
