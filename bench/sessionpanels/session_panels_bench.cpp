// The session tab's frame costs with its menu and side panels showing, headless (goal: at most
// 1 ms a frame each): the open rail with the picture panel and 16 monitors to choose from; the
// Chat workspace over 300 lines (only the visible rows are laid out); full screen with the
// toolbox and the chat panel over the picture; the Chat workspace over 300 lines of 64 KiB each;
// the Tunnel workspace listing 100 routes. The session runs over an in-memory keyed link that
// nobody answers; its routes are a stand-in's list.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/bench_session.h"
#include "videofeed/videofeed.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/chat_panel.h"

namespace {

// Side parts that list `routes` tunnels and do nothing else.
class RouteList final : public viewerapp::SideServices {
 public:
  explicit RouteList(int routes) {
    for (int i = 0; i < routes; ++i) list_.push_back({20000 + i, "10.0.0." + std::to_string(i % 250) + ":3389", "listening"});
  }
  void startAudioPlayback(int64_t) override {}
  void stopAudioPlayback() override {}
  void resumeAudio() override {}
  void onAudio(std::span<const uint8_t>) override {}
  void startClipboard() override {}
  void stopClipboard() override {}
  base::Status setClipboardText(const std::string&) override { return base::ok(); }
  base::Status setClipboardImage(const std::string&) override { return base::ok(); }
  bool handleHandover(const wire::Msg&) override { return true; }
  std::vector<wire::Viewer> Viewers() const override { return {}; }
  std::vector<viewerapp::viewerLine> Lines() const override { return {}; }
  int Others() const override { return 0; }
  std::optional<viewerapp::controlAsk> Ask() const override { return std::nullopt; }
  bool Pending() const override { return false; }
  void RequestControl(const std::string&) override {}
  void AnswerControlRequest(const std::string&) override {}
  void SendViewerMessage(const std::string&) override {}
  base::Status addTunnel(int, const std::string&) override { return base::ok(); }
  void removeTunnel(int) override {}
  std::vector<viewerapp::tunnelInfo> tunnelSnapshot() const override { return list_; }
  void onTunnel(std::span<const uint8_t>) override {}
  void closeTunnelStreams() override {}
  void resetForNewTarget() override {}

 private:
  std::vector<viewerapp::tunnelInfo> list_;
};

// The shared connected session (support/bench_session.h) with its routes and a picture.
struct Session {
  explicit Session(int routes = 0)
      : linked({.makeSide = [routes](viewerapp::App&) { return std::make_unique<RouteList>(routes); }}),
        app(linked.app),
        view(linked.view) {
    app->onFrame(videofeed::sizePayload(1920, 1080));
    for (const auto& payload : videofeed::jpegTilePayloads(videofeed::testPattern(1920, 1080, 0), 256, 90)) {
      app->onFrame(payload);
    }
    linked.harness.settle(linked.ui());
  }

  static wire::Msg message(std::string kind, const std::function<void(wire::Msg&)>& fill) {
    return benchsupport::LinkedSession::message(std::move(kind), fill);
  }
  void run(benchmark::State& state) {
    linked.harness.settle(linked.ui());
    for (auto _ : state) linked.harness.frame(linked.ui());
    state.counters["vertices"] = linked.harness.vertexCount();
  }

  benchsupport::LinkedSession linked;
  std::shared_ptr<viewerapp::App>& app;
  std::unique_ptr<viewerapp::ui>& view;
};

void addChat(viewerapp::App& app, int lines) {
  for (int i = 0; i < lines; ++i) {
    app.onCtrl(Session::message("chat", [i](wire::Msg& m) {
      m.Name = i % 3 == 0 ? "Desk" : "Ann";
      m.FromHost = i % 3 == 0;
      m.Text = "line " + std::to_string(i) + ": the quarterly numbers are in the shared folder";
      m.Ts = 1'700'000'000 + i;
    }));
  }
}

void BM_RailWithPicturePanelAnd16Monitors(benchmark::State& state) {
  Session s;
  s.app->onCtrl(Session::message("monitors", [](wire::Msg& m) { m.Count = 16; }));
  s.view->menuDocks[viewerapp::kTabScreen] = viewerapp::kDockSide;
  s.view->pictureOpen = true;
  s.run(state);
  state.SetLabel("open rail, picture panel, 16 monitors");
}
BENCHMARK(BM_RailWithPicturePanelAnd16Monitors)->Unit(benchmark::kMicrosecond);

void BM_ChatWith300Lines(benchmark::State& state) {
  Session s;
  addChat(*s.app, 300);
  s.view->tab = viewerapp::kTabChat;
  s.view->railFolded = true;
  s.run(state);
  state.SetLabel("chat workspace, 300 lines");
}
BENCHMARK(BM_ChatWith300Lines)->Unit(benchmark::kMicrosecond);

// As many lines as the chat keeps, each as long as it keeps one (64 KiB of words): at its end and
// scrolled up into the middle of the last line. A frame lays out only the text on screen.
void addLongChat(viewerapp::App& app) {
  for (size_t i = 0; i < viewerapp::kChatLines; ++i) {
    app.onCtrl(Session::message("chat", [i](wire::Msg& m) {
      m.Name = "Desk";
      m.FromHost = true;
      m.Text = "line " + std::to_string(i) + ":";
      while (m.Text.size() < viewerapp::kMaxChatTextBytes - 16) m.Text += " words" + std::to_string(m.Text.size() % 89);
    }));
  }
}

// Arguments: scrolled up (1) or at the end (0); in the open rail, narrow as the window first shows
// it (1), or over the stage's width with the rail folded (0).
void BM_ChatWith300LinesOf64KiB(benchmark::State& state) {
  Session s;
  addLongChat(*s.app);
  s.view->tab = viewerapp::kTabChat;
  const bool scrolled = state.range(0) != 0, inRail = state.range(1) != 0;
  s.view->railFolded = !inRail;
  if (scrolled) {
    s.linked.harness.settle(s.linked.ui());
    s.view->chat->list.list.scrollBy(-3000);
  }
  s.run(state);
  state.SetLabel(std::string(inRail ? "chat in the rail" : "chat workspace") + ", 300 lines of 64 KiB" +
                 (scrolled ? ", scrolled up" : ""));
}
BENCHMARK(BM_ChatWith300LinesOf64KiB)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_FullScreenToolboxAndChat(benchmark::State& state) {
  Session s;
  addChat(*s.app, 300);
  s.view->isFullscreen = true;
  s.view->wantFullscreen = true;
  s.view->fsChatOpen = true;
  s.run(state);
  state.SetLabel("full screen, toolbox and chat panel");
}
BENCHMARK(BM_FullScreenToolboxAndChat)->Unit(benchmark::kMicrosecond);

void BM_TunnelWith100Routes(benchmark::State& state) {
  Session s(100);
  s.view->tab = viewerapp::kTabTunnel;
  s.view->railFolded = true;
  s.run(state);
  state.SetLabel("tunnel workspace, 100 routes");
}
BENCHMARK(BM_TunnelWith100Routes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
