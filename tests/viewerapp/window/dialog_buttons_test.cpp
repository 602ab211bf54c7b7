// The buttons of every dialog of a tab, in each of the interface's languages and at each text
// size, in the smallest window: every label is drawn whole (a label cut to "Sobre…" reads as
// another word), and a row too long for the card breaks into lines instead.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "uitext/uitext.h"
#include "viewerapp/files/xfer_store.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/workspace/files/file_dialogs.h"
#include "viewerapp/workspace/handover_panel.h"
#include "viewerapp/workspace/session_header.h"
#include "window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::KeyedPipe;

class DialogButtonsTest : public WindowTest {
 protected:
  ~DialogButtonsTest() override { uitext::Set("en"); }
};

// One dialog: how it is opened and drawn, and the English labels of its buttons.
struct dialogCase {
  const char* name;
  std::function<gx::Dims(ui&, gx::Context&)> draw;
  std::vector<std::string_view> buttons;
};

TEST_F(DialogButtonsTest, EveryButtonLabelIsWholeInEveryLanguageAtEveryTextSize) {
  KeyedPipe pipe;
  auto app = connectedWithSide(pipe);
  setNick("Front desk", app->nickTargets(), *store_);
  ASSERT_FALSE(app->nick().empty()) << "the nickname dialog offers its removal";
  // Another viewer asks for control: the hand-over panel shows its three answers.
  wire::Msg list = msg("viewer-list");
  list.Viewers = {{.ID = 1, .Name = "me", .Control = true, .Self = true}, {.ID = 2, .Name = "Ann"}};
  app->onCtrl(list);
  wire::Msg ask = msg("control-request");
  ask.From = 2;
  ask.Name = "Ann";
  app->onCtrl(ask);
  wire::Msg watching = msg("viewer-list");
  watching.Viewers = {{.ID = 1, .Name = "me", .Self = true}, {.ID = 2, .Name = "Ann", .Control = true}};
  const std::vector<persistedXfer> offer = {{.Host = "10.0.0.5", .Dir = 1, .Name = "a.bin", .LocalPath = "/tmp/a.bin"}};

  const std::vector<dialogCase> dialogs = {
      {"information",
       [&](ui& v, gx::Context& c) {
         v.pendInfo = versionNotice("3.0.34");
         return sideInfoModal(v, *app, c);
       },
       {"Update the host now", "Close"}},
      {"log", [&](ui& v, gx::Context& c) { return logModal(v, *app, c); }, {"Copy", "Close"}},
      {"move",
       [](ui& v, gx::Context& c) {
         v.pendMove = pendMove{.destRemote = true, .destDir = "/srv", .n = 2};
         return moveModal(v, c);
       },
       {"Cancel", "Move"}},
      {"delete",
       [](ui& v, gx::Context& c) {
         v.pendDel = pendDelete{.remote = true, .path = "/srv", .items = {{.Name = "a.txt"}}};
         return deleteModal(v, c);
       },
       {"Cancel", "Delete"}},
      {"overwrite",
       [](ui& v, gx::Context& c) {
         pendOverwrite over;
         over.isUpload = true;
         over.conflicts = {{.Name = "a.txt", .OldSize = 1, .NewSize = 2}};
         v.pendOver = over;
         return overwriteModal(v, c);
       },
       {"Cancel", "Skip existing", "Keep both", "Overwrite"}},
      {"name",
       [](ui& v, gx::Context& c) {
         v.pendText = pendTextInput{.kind = 1, .orig = "a.txt"};
         return textInputModal(v, c);
       },
       {"Cancel", "OK"}},
      {"restart", [](ui& v, gx::Context& c) { return restartModal(v, c); }, {"Cancel", "Restart"}},
      {"disconnect", [](ui& v, gx::Context& c) { return disconnectModal(v, c); }, {"Stay", "Disconnect"}},
      {"nickname", [&](ui& v, gx::Context& c) { return nickModal(v, *app, c); }, {"Save", "Remove nickname", "Close"}},
      {"key", [&](ui& v, gx::Context& c) { return keyModal(v, *app, c); }, {"Close"}},
      // A request waiting: the answers and "Close". In a language whose answers are long, at the
      // largest text size the message row gives them its room (where it is drawn, no label of it
      // is cut either).
      {"hand-over", [&](ui& v, gx::Context& c) { return handoverModal(v, *app, c); },
       {"Keep control", "Give up, keep watching", "Give up and leave", "Close"}},
      // Watching, with another viewer in control: the bottom row offers "Ask for control".
      {"hand-over, watching",
       [&](ui& v, gx::Context& c) {
         app->onCtrl(watching);
         const gx::Dims d = handoverModal(v, *app, c);
         app->onCtrl(list);
         return d;
       },
       {"Ask for control", "Close"}},
      {"connection test", [&](ui& v, gx::Context& c) { return diagModal(v, *app, c); }, {"Re-run", "Close"}},
      {"resume", [&](ui& v, gx::Context& c) { return resumeModal(v, offer, c); }, {"Discard", "Resume"}},
  };
  for (const uitext::Lang& lang : uitext::Langs()) {
    uitext::Set(lang.code);
    for (const double scale : kUIScaleTable) {
      // The smallest window (its top bar aside) at this text size: dp and sp grow alike.
      gx::Harness h({.size = {680, 380}, .metric = {.pxPerDp = float(scale), .pxPerSp = float(scale)}});
      for (const dialogCase& dialog : dialogs) {
        SCOPED_TRACE(std::string(lang.code) + " at " + std::to_string(scale) + ": " + dialog.name);
        auto view = makeUI();
        h.settle([&](gx::Frame& f) { dialog.draw(*view, f.context()); });
        const auto drawn = testsupport::flatten(h.ops());
        for (const std::string_view button : dialog.buttons) {
          const std::string_view label = uitext::T(button);
          const bool whole = std::any_of(drawn.begin(), drawn.end(),
                                         [&](const testsupport::Drawn& d) { return d.kind == OpKind::Text && d.text == label; });
          EXPECT_TRUE(whole) << "\"" << label << "\" is not drawn whole: " << testsupport::joinedText(drawn);
        }
        for (const testsupport::Drawn& d : drawn) {
          EXPECT_FALSE(d.kind == OpKind::Text && d.text == "…") << "a cut text: " << testsupport::joinedText(drawn);
        }
      }
    }
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
