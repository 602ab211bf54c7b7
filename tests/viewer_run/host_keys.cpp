/*
 * Rebuilds keyboard input from a message log by parsing each input text as JSON, with one flag
 * deciding whether typed text extends the last line.
 */
#include "tests/viewer_run/host_keys.h"

#include <nlohmann/json.hpp>

#include "fakehost/input_log.h"

namespace viewerrun {

std::vector<std::string> hostKeysAndText(const fakehost::MessageLog& log) {
  std::vector<std::string> out;
  bool lastWasText = false;
  for (const auto& text : fakehost::inputTexts(log)) {
    // Exceptions are off: malformed text gives a discarded value, which the object check skips.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) continue;
    const std::string kind = json.value("kind", "");
    if (kind == "key") {
      out.push_back("key " + json.value("code", "") + (json.value("down", false) ? " down" : " up"));
      lastWasText = false;
    } else if (kind == "text") {
      const std::string typed = json.value("text", "");
      // "a" then "b" gives "text ab"; a key between them splits it. Other kinds leave the flag
      // alone, so text joins across them.
      if (lastWasText) out.back() += typed;
      else out.push_back("text " + typed);
      lastWasText = true;
    }
  }
  return out;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : ", ") + line;
  return out;
}

}  // namespace viewerrun
