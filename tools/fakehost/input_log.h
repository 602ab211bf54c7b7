// The viewer's input as the fake host received it: every "button", "move", "wheel", "key",
// "text", "cad", "quality" and "colors" message, taken from the message log with its time stamp
// and its exact JSON text as it arrived (after opening), so a test can assert the bytes the
// viewer wrote and their order.
//
//   auto input = fakehost::inputMessages(host->log());
//   EXPECT_EQ(input[0].json, R"({"kind":"button","down":true,"x":0.5,"y":0.5})");
//
// Plain functions over the log's copy; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fakehost/message_log.h"

namespace fakehost {

// True for the kinds the viewer sends for pointer, wheel, keyboard and picture settings.
bool isInputKind(std::string_view kind);
// Matcher for MessageLog::waitFor and count: an input message from the viewer.
std::function<bool(const LogEntry&)> isInput();

struct InputMessage {
  base::SteadyTime at;  // on the host's clock
  uint64_t session = 0;
  std::string kind;
  std::string json;  // the payload exactly as it arrived
};

// Every input message in arrival order; session 0 takes every session.
std::vector<InputMessage> inputMessages(const MessageLog& log, uint64_t session = 0);
// Their JSON texts alone, for comparing with a list.
std::vector<std::string> inputTexts(const MessageLog& log, uint64_t session = 0);

}  // namespace fakehost
