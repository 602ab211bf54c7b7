// The host's clipboard messages, as arbitrary text through the control message decoder and the
// session's dispatch, onto an in-memory clipboard; after each one the session's sync loop takes
// one step. The input is a list of messages separated by 0xFF bytes.
// Properties: never crash; a "clipboard" text reaches the clipboard as it is up to a zero byte; a
// "clipboard-image" reaches it byte for byte when it is base64, and changes nothing when it is
// not; nothing the host sent is ever sent back (only the host changes the clipboard here, so the
// loop never has anything to send).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "platform/fake_credential_store.h"
#include "platform/fake_pasteboard.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/clipboard_side.h"
#include "viewerapp/session/no_sound_part.h"
#include "viewerapp/side/side.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

struct Harness {
  Harness() {
    PrefsStoreOptions prefsOptions;
    prefsOptions.path = "/nonexistent/zvn-fuzz/prefs.json";
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs = std::make_unique<PrefsStore>(std::move(prefsOptions));
    keys = std::make_unique<KeyStore>(*prefs);
    AppServices services;
    services.prefs = prefs.get();
    services.keys = keys.get();
    services.registry = &registry;
    services.quiet = [](std::string_view) {};
    services.selfMirror = [](std::string_view, int64_t) { return false; };
    services.makeSide = [this](App& app) {
      ClipboardSideOptions options;
      options.board = &clip;
      options.send = [this](const wire::Msg& msg) {
        sent.push_back(msg);
        return true;
      };
      SideOptions side;
      side.sound = std::make_unique<NoSoundPart>();
      auto clipboardSide = std::make_unique<ClipboardSide>(app, options);
      clipSide = clipboardSide.get();
      side.clipboard = std::move(clipboardSide);
      return std::make_unique<Side>(app, std::move(side));
    };
    app = newApp("10.0.0.5", 9150, "viewer-fuzz", true, withSessionParts(services));
  }

  platform::FakePasteboard board;
  clipboard::Clipboard clip{board};
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<KeyStore> keys;
  LiveRegistry registry;
  std::shared_ptr<App> app;
  std::vector<wire::Msg> sent;
  ClipboardSide* clipSide = nullptr;  // the session's, made with it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  Harness& h = *harness;
  h.board.copyText("");
  ClipboardSide::loopRun run;
  run.board = &h.clip;
  run.send = [&](const wire::Msg& msg) {
    h.sent.push_back(msg);
    return true;
  };
  run.steps = std::make_shared<std::atomic<uint64_t>>(0);
  ClipboardSide::step(*h.app, run);  // the first step records what is there

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= input.size()) {
    const size_t end = std::min(input.find('\xff', at), input.size());
    auto msg = wire::decodeMsg(input.substr(at, end - at));
    at = end + 1;
    if (!msg || (msg->Kind != "clipboard" && msg->Kind != "clipboard-image")) continue;
    const std::string textBefore = h.board.currentText();
    const auto pngBefore = h.board.currentPNG();
    h.sent.clear();
    h.app->onCtrl(*msg);
    // The host's items reach the clipboard on the sync loop's task, not on the reader's.
    if (!h.clipSide || !h.clipSide->waitHostItemsPut(std::chrono::seconds(10))) std::abort();
    if (msg->Kind == "clipboard") {
      const std::string cut = msg->Text.substr(0, msg->Text.find('\0'));
      if (!cut.empty() && h.board.currentText() != cut) std::abort();
      if (cut.empty() && h.board.currentText() != textBefore) std::abort();
    } else {
      auto png = base::base64Decode(msg->Text);
      if (!msg->Text.empty() && png && !png->empty() && h.board.currentPNG() != *png) std::abort();
      if ((msg->Text.empty() || !png) && (h.board.currentPNG() != pngBefore || h.board.currentText() != textBefore))
        std::abort();
    }
    ClipboardSide::step(*h.app, run);
    // Only the host changed the clipboard: the step finds nothing of the user's to send.
    if (!h.sent.empty()) std::abort();
  }
  return 0;
}
