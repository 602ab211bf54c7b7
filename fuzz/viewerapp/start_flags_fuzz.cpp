// The viewer's command line from arbitrary bytes (arguments separated by NUL bytes). Properties:
// never crash; every accepted command line means the same when written back in "-name=value" form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewerapp/session/start_flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(std::move(current));

  const auto result = viewerapp::startFlags("zvn-viewer", args);
  if (result.exitCode) {
    if (*result.exitCode != 0 && *result.exitCode != 2) std::abort();
    return 0;
  }
  const auto& o = result.opts;
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  const std::vector<std::string> canonical = {
      "-host=" + o.host, "-port=" + std::to_string(o.port), "-view=" + flag(o.view), "-e2e=" + o.e2eKey,
      "-connect=" + flag(o.autoConnect), "-resetwindow=" + flag(o.resetWindow), "-zvn=" + flag(o.zvn)};
  const auto again = viewerapp::startFlags("zvn-viewer", canonical);
  if (again.exitCode) std::abort();
  const auto& a = again.opts;
  if (a.host != o.host || a.port != o.port || a.view != o.view || a.e2eKey != o.e2eKey ||
      a.autoConnect != o.autoConnect || a.resetWindow != o.resetWindow || a.zvn != o.zvn)
    std::abort();
  return 0;
}
