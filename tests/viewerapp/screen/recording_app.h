// A fake session for the input tests: records every control message it is asked to send (as
// JSON text, exactly as the wire would carry it) and every change of picture visibility.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "viewerapp/screen/screen_app.h"
#include "wire/codec.h"

namespace screentest {

class recordingApp final : public viewerapp::screenApp {
 public:
  bool control = true;
  bool mac = false;
  bool linkUp = true;
  std::vector<std::string> sent;  // JSON text of each message sent
  std::vector<bool> visibility;   // every setScreenVisible call
  viewerapp::pointerMoves pointer;

  bool sendCtrlOK(const wire::Msg& message) override {
    if (!linkUp) return false;
    sent.push_back(wire::encode(message));
    return true;
  }
  bool controlAllowed() override { return control; }
  bool hostIsMac() override { return mac; }
  void setScreenVisible(bool visible) override {
    visibility.push_back(visible);
    if (!visible && linkUp) sent.push_back(R"({"kind":"viewing"})");
  }
  viewerapp::pointerMoves& moves() override { return pointer; }
};

// The messages as JSON values, so that a test states them in any key order.
inline std::vector<base::Json> asJson(const std::vector<std::string>& texts) {
  std::vector<base::Json> out;
  for (const auto& text : texts) out.push_back(*base::parseJson(text));
  return out;
}

inline std::vector<base::Json> expected(std::initializer_list<const char*> texts) {
  std::vector<base::Json> out;
  for (const char* text : texts) out.push_back(*base::parseJson(text));
  return out;
}

}  // namespace screentest
