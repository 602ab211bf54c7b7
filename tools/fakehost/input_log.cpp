/*
 * Filters the message log down to the viewer's input. inputTexts builds on inputMessages, which
 * applies the isInput matcher to each entry, and that matcher asks isInputKind about the message's
 * kind.
 */
#include "fakehost/input_log.h"

#include <array>

namespace fakehost {

bool isInputKind(std::string_view kind) {
  static constexpr std::array<std::string_view, 8> kKinds{"button", "move", "wheel",   "key",
                                                          "text",   "cad",  "quality", "colors"};
  for (std::string_view known : kKinds) {
    if (kind == known) return true;
  }
  return false;
}

std::function<bool(const LogEntry&)> isInput() {
  return [](const LogEntry& entry) {
    // The test of entry.msg must stay ahead of the dereference; inputMessages also relies on it
    // when it reads msg->Kind.
    return entry.direction == Direction::In && entry.channel == 2 && entry.msg && isInputKind(entry.msg->Kind);
  };
}

std::vector<InputMessage> inputMessages(const MessageLog& log, uint64_t session) {
  const auto match = isInput();
  std::vector<InputMessage> out;
  for (const LogEntry& entry : log.entries()) {
    // A non-zero session keeps that session's entries alone.
    if (!match(entry) || (session != 0 && entry.session != session)) continue;
    out.push_back({entry.at, entry.session, entry.msg->Kind, std::string(entry.payload.begin(), entry.payload.end())});
  }
  return out;
}

std::vector<std::string> inputTexts(const MessageLog& log, uint64_t session) {
  std::vector<std::string> out;
  for (auto& message : inputMessages(log, session)) out.push_back(std::move(message.json));
  return out;
}

}  // namespace fakehost
