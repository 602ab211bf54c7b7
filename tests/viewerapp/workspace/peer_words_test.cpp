// Whatever a host sends that a session tab draws is cut before it is laid out. Each drawn field of
// each message is sent 2 MB long, and the tab is drawn where the field shows (the header, the
// access toast and chip, the Files tab, the chat, the hand-over panel, the session log, the error
// card): each frame draws a few kilobytes of it at most and takes no longer than a frame of a
// well-behaved host's session. A hostile host's 2 MB role folder once made the access toast cover
// the window and the window stop painting, wrapping 2 MB every frame.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/window_fixture.h"

namespace viewerapp::testing_window {
namespace {

using testing_support::KeyedPipe;

// Generous for a loaded machine under the sanitizers: a frame that wrapped 2 MB took minutes.
constexpr auto kFrameLimit = std::chrono::seconds(2);
// More text than any frame of these draws when every host's word is cut: the chat keeps 64 KiB of
// a line and draws what of it the list shows; the rest is cut to a kilobyte or a few lines.
constexpr size_t kMostTextDrawnBytes = 128 * 1024;

// A word no text of the tab's own holds.
constexpr std::string_view kHostWord = "hostword";

// 2 MB of words and blanks, so that it wraps as a sentence does.
std::string twoMegabytes() {
  std::string out;
  out.reserve(2 * 1024 * 1024 + 16);
  for (int i = 0; out.size() < 2 * 1024 * 1024; ++i) out += std::string(kHostWord) + std::to_string(i % 100) + " ";
  return out;
}

enum class shownIn { Screen, Files, Chat, Handover, Log };

class PeerWordsTest : public WindowTest {
 protected:
  ~PeerWordsTest() override { endSessions(); }

  // A session accepted on an in-memory link whose host end nobody plays, with the program's own
  // hand-over, tunnels and files (the remote pane waits for the listing asked for on acceptance).
  std::shared_ptr<App> session(KeyedPipe& pipe) {
    AppServices with = services();
    with.makeSide = [](App& a) { return std::make_unique<Side>(a); };
    with.makeFiles = filesWith({.saver = &saver_});
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    app->onCtrl(consent("accepted"));
    // The host's answer to the listing asked for on acceptance: the remote pane shows its folder.
    wire::Msg listed = msg("fs-listing");
    listed.Path = "/home";
    app->onCtrl(listed);
    return app;
  }

  // The tab drawn where the field shows, three frames (a toast, a sort or a redraw may wait for
  // the next): the slowest frame's time and the most text a frame drew.
  struct drawn {
    std::chrono::steady_clock::duration slowest{};
    size_t textBytes = 0;
    bool showsWords = false;  // some of the host's words were drawn
  };
  static drawn drawAt(gx::Harness& h, ui& view, App& app, shownIn where) {
    view.tab = where == shownIn::Files ? kTabFiles : where == shownIn::Chat ? kTabChat : kTabScreen;
    view.pendHandover = where == shownIn::Handover;
    view.showLog = where == shownIn::Log;
    drawn out;
    for (int i = 0; i < 3; ++i) {
      const auto started = std::chrono::steady_clock::now();
      frame(h, view, app);
      out.slowest = std::max(out.slowest, std::chrono::steady_clock::now() - started);
      size_t bytes = 0;
      for (const auto& op : testsupport::ofKind(drawnOps(h), gx::detail::OpKind::Text)) {
        bytes += op.text.size();
        out.showsWords = out.showsWords || op.text.find(kHostWord) != std::string::npos;
      }
      out.textBytes = std::max(out.textBytes, bytes);
    }
    return out;
  }

  testsupport::TempDir transfersDir_;
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
};

TEST_F(PeerWordsTest, EveryDrawnFieldOfTwoMegabytesIsCutBeforeItIsLaidOut) {
  const std::string huge = twoMegabytes();
  auto message = [](std::string kind, std::function<void(wire::Msg&)> fill) {
    wire::Msg out = msg(std::move(kind));
    fill(out);
    return out;
  };
  struct kase {
    const char* what;
    wire::Msg sent;
    shownIn where;
    bool shown = true;  // the host's words are drawn there (cut)
  };
  const kase cases[] = {
      {"role folder", message("role", [&](wire::Msg& m) { m.Caps = {"screen", "files"}; m.Folder = "/" + huge; }),
       shownIn::Files},
      // A new access text raises the toast.
      {"role folder in the toast", message("role", [&](wire::Msg& m) {
         m.Caps = {"files"};
         m.Folder = "/x/" + huge;
         m.Access = "granted";
       }),
       shownIn::Screen},
      {"role access", message("role", [&](wire::Msg& m) { m.Access = huge; }), shownIn::Screen},
      {"role until and summary", message("role", [&](wire::Msg& m) { m.Access = "a"; m.Until = huge; m.Summary = huge; }),
       shownIn::Screen},
      {"role text", message("role", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Log},
      {"role capabilities", message("role", [&](wire::Msg& m) { m.Caps.assign(20'000, huge.substr(0, 100)); }),
       shownIn::Screen, false},
      {"hostinfo", message("hostinfo", [&](wire::Msg& m) { m.Name = m.Version = m.Platform = m.DeskID = huge; }),
       shownIn::Screen},
      {"monitors", message("monitors", [](wire::Msg& m) { m.Count = INT64_MAX; m.Index = INT64_MIN; }), shownIn::Screen,
       false},
      {"update status", message("update-status", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Log},
      {"note", message("note", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Log},
      {"sound error", message("audio-error", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Log},
      {"chat", message("chat", [&](wire::Msg& m) { m.Name = m.Text = huge; m.FromHost = true; }), shownIn::Chat},
      {"viewer list", message("viewer-list", [&](wire::Msg& m) {
         m.Viewers.push_back({.ID = 7, .Name = huge});
         for (uint64_t i = 0; i < 5000; ++i) m.Viewers.push_back({.ID = 100 + i, .Name = "viewer " + std::to_string(i)});
       }),
       shownIn::Handover},
      {"viewer message", message("viewer-message", [&](wire::Msg& m) { m.Name = m.Text = huge; }), shownIn::Handover},
      {"control request", message("control-request", [&](wire::Msg& m) { m.Name = m.Text = huge; m.From = 7; }),
       shownIn::Handover},
      {"control granted", message("control-granted", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Log},
      {"file error", message("fs-error", [&](wire::Msg& m) { m.Name = m.Error = huge; }), shownIn::Files},
      // A refresh of the folder shown.
      {"listing error", message("fs-listing", [&](wire::Msg& m) { m.Path = "/home"; m.Error = huge; }), shownIn::Files},
      {"listing names", message("fs-listing", [&](wire::Msg& m) {
         m.Path = "/home";
         m.Entries = {{.Name = huge + ".txt"}, {.Name = "a." + huge}, {.Name = huge, .IsDir = true}};
       }),
       shownIn::Files},
      {"goodbye", message("bye", [&](wire::Msg& m) { m.Text = huge; }), shownIn::Screen},
  };
  for (const kase& k : cases) {
    SCOPED_TRACE(k.what);
    KeyedPipe pipe;
    auto app = session(pipe);
    auto view = makeUI();
    gx::Harness h({.size = {1280, 800}});
    frame(h, *view, *app);
    app->onCtrl(k.sent);
    const drawn d = drawAt(h, *view, *app, k.where);
    EXPECT_LT(d.slowest, kFrameLimit) << std::chrono::duration<double>(d.slowest).count() << " s";
    EXPECT_LE(d.textBytes, kMostTextDrawnBytes);
    EXPECT_EQ(d.showsWords, k.shown) << "the host's words are shown cut, not dropped";
    EXPECT_LE(h.core().textCache().size(), 2000u) << "texts laid out in two frames: a list of thousands is not drawn whole";
    app->disconnect();  // for good, before its link goes with the pipe
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
