// The session's side panels and menu used from outside, as a person uses them, found on the
// screen by their colours alone in the first start's dark mode: the Chat button's red unread
// badge in the rail, the editor beside the blue Send button, the yellow of the current workspace
// button, the red "Restart…" at the foot of the rail and the confirmation's solid red Restart, and
// the hand-over panel that another viewer's request forces open among a hundred viewers, answered
// with "Keep control". The chat also takes as many lines as it keeps, each as long as it keeps one.
// In between, placed by the same tab laid out headless at the window's size: the access toast a
// role report raises, the key chip's dialog, a route of the Tunnel workspace that carries bytes
// to a loopback echo server and back, and the Drive workspace's driver verdict.
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "base/net/tcp.h"
#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/tunnel_workspace.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The tab strip and the session header, from the window's top; the rail lies below them at the
// left, narrower than the rail form's 240 dp, and the picture to its right.
constexpr int kHeaderBand = 120;
constexpr int kRailWidth = 240;
// A dialog button is 38 dp high (at least a pixel a dp): one with a row drawn over it is cut shorter.
constexpr int kWholeButton = 28;
// Lines of text the rail's chat shows at least when a long line fills it.
constexpr size_t kLongChatLines = 12;

Box waitFor(ViewerUnderTest& viewer, const std::string& what, const std::function<std::optional<Box>(const Shot&)>& find,
            const std::string& pngName) {
  Shot shot;
  std::optional<Box> box;
  const bool found = waitUntil(
      [&] {
        shot = viewer.grab();
        box = shot.empty() ? std::nullopt : find(shot);
        return box.has_value();
      },
      kMessageWait, 200ms);
  writePng(shot, viewer.png(pngName));
  if (!found) failStep(what + " is not on the screen (see " + viewer.png(pngName) + ")");
  passed(what + " at " + box->text() + " (" + viewer.png(pngName) + ")");
  return *box;
}

// The columns of the window left of `width`: where the rail is, without the picture's colours.
Shot leftPart(const Shot& shot, int width) {
  Shot out;
  out.width = std::min(width, shot.width);
  out.height = shot.height;
  out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    std::copy_n(shot.at(0, y), size_t(out.width) * 4, out.rgba.data() + size_t(y) * size_t(out.width) * 4);
  }
  return out;
}

// The open rail holding the chat is 340 dp wide, from 8 dp in.
constexpr int kWideRail = 350;

// The box of the pixels within 24 of the colour in each channel inside `within` (the screen's
// finder allows more, which takes the brand yellow for the error red).
std::optional<Box> closeInk(const Shot& shot, viewerapp::Color ink, const Box& within) {
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (!near(shot.at(x, y), ink, 24)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

void clickMiddle(XDisplay& display, ViewerUnderTest& viewer, const Box& b) {
  display.click(viewer.window(), b.x + b.width / 2, b.y + b.height / 2);
}

wire::Msg message(std::string kind) {
  wire::Msg m;
  m.Kind = std::move(kind);
  return m;
}

void expectInbound(fakehost::MessageLog& log, const std::string& what,
                   const std::function<bool(const fakehost::LogEntry&)>& match) {
  if (!log.waitFor(match, kMessageWait)) failStep("the host never received " + what);
  passed("the host received " + what);
}

// A loopback server that sends back what it reads, for one connection, within its time.
class EchoServer {
 public:
  EchoServer() {
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4));
    if (!listener) failStep("echo server: " + listener.error().text());
    listener_ = std::move(*listener);
    listener_->setDeadline(std::chrono::steady_clock::now() + kEchoLife);
    thread_ = std::thread([this] {
      auto conn = listener_->accept();
      if (!conn) return;
      (*conn)->setDeadline(std::chrono::steady_clock::now() + kEchoLife);
      std::vector<uint8_t> buffer(4096);
      for (;;) {
        auto n = (*conn)->read(buffer);
        if (!n || *n == 0) return;
        if (!(*conn)->writeAll(std::span<const uint8_t>(buffer.data(), *n))) return;
      }
    });
  }
  ~EchoServer() {
    (void)listener_->close();
    thread_.join();
  }
  uint16_t port() const { return listener_->localAddress().port(); }

 private:
  static constexpr auto kEchoLife = std::chrono::seconds(60);
  std::unique_ptr<base::net::TcpListener> listener_;
  std::thread thread_;
};

// A port on loopback that nothing listens on now.
uint16_t freeLocalPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4));
  if (!listener) failStep("find a free port: " + listener.error().text());
  return (*listener)->localAddress().port();
}

// Bytes written into the viewer's end of the route come back through the host's dial of the echo
// server; the route may take a moment to listen after it was opened.
void expectEcho(uint16_t localPort) {
  const std::string sent = "bytes through the route, and back";
  std::string got;
  std::string why = "no answer";
  const bool echoed = waitUntil(
      [&] {
        auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(localPort), std::chrono::seconds(2));
        if (!conn) {
          why = conn.error().text();
          return false;
        }
        (*conn)->setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        if (auto w = (*conn)->writeAll(sent); !w) {
          why = w.error().text();
          return false;
        }
        std::vector<uint8_t> back(sent.size());
        if (auto r = (*conn)->readFull(back); !r) {
          why = r.error().text();
          return false;
        }
        got.assign(back.begin(), back.end());
        return true;
      },
      kMessageWait, 500ms);
  if (!echoed) failStep("the route on 127.0.0.1:" + std::to_string(localPort) + " carried nothing: " + why);
  if (got != sent) failStep("the route sent back \"" + got + "\"");
  passed("the route on 127.0.0.1:" + std::to_string(localPort) + " carried bytes to the echo server and back");
}

}  // namespace

void runSessionPanels(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  const viewerapp::Color red = viewerapp::palette[viewerapp::Role::Error];
  const viewerapp::Color blue = viewerapp::homeColors.deepAccent;
  const viewerapp::Color yellow = viewerapp::kBrandYellow;
  const viewerapp::Color panelFill = viewerapp::palette[viewerapp::Role::ControlFill];
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/true);
  auto& log = host.host().log();
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_panels_connected.png");
  const Box railTop{0, kHeaderBand, kRailWidth, 160};
  {
    const Shot before = viewer.grab();
    writePng(before, viewer.png("viewer_run_panels_before_chat.png"));
    if (auto red0 = closeInk(before, red, railTop)) failStep("red in the rail before any chat at " + red0->text());
  }

  // Two chat lines from the host: the Chat button carries the unread badge.
  for (const char* text : {"hello from the desk", "are you there?"}) {
    wire::Msg line = message("chat");
    line.Name = "Desk";
    line.Text = text;
    line.FromHost = true;
    host.host().sendAll(line);
  }
  const Box badge =
      waitFor(viewer, "the Chat button's unread badge", [&](const Shot& s) { return closeInk(s, red, railTop); },
              "viewer_run_panels_badge.png");
  display.click(viewer.window(), badge.x - 6, badge.y + badge.height + 6);

  // The chat opens in the rail: a line typed into its editor and Enter reach the host.
  const Box send = waitFor(
      viewer, "the chat's Send button",
      [&](const Shot& s) { return findButton(leftPart(s, kWideRail), blue, kHeaderBand); }, "viewer_run_panels_chat.png");
  display.click(viewer.window(), send.x - 60, send.y + send.height / 2);
  std::this_thread::sleep_for(300ms);
  display.type("hi desk");
  display.chord({XK_Return});
  expectInbound(log, "the typed chat line", [](const fakehost::LogEntry& e) {
    return e.direction == fakehost::Direction::In && e.kind() == "chat" && e.msg->Text == "hi desk";
  });

  // As many lines as the chat keeps, each as long as it keeps one: the rail's chat fills with the
  // newest line's wrapped text, the wheel scrolls up through it with text all the way, and what
  // is typed is still sent.
  for (size_t i = 0; i < viewerapp::kChatLines; ++i) {
    wire::Msg line = message("chat");
    line.Name = "Desk";
    line.FromHost = true;
    line.Text = "line " + std::to_string(i) + ":";
    while (line.Text.size() < viewerapp::kMaxChatTextBytes - 16) {
      line.Text += " words" + std::to_string(line.Text.size() % 89);
    }
    host.host().sendAll(line);
  }
  const viewerapp::Color ink = viewerapp::palette[viewerapp::Role::Text];
  const Box messages{0, kHeaderBand + 60, kWideRail, std::max(0, send.y - 60 - kHeaderBand - 60)};
  const auto fullOfText = [&](const Shot& s) -> std::optional<Box> {
    if (s.empty() || inkLines(s, ink, messages).size() < kLongChatLines) return std::nullopt;
    return messages;
  };
  waitFor(viewer, "the chat's newest long line, wrapped", fullOfText, "viewer_run_panels_chat_long.png");
  for (int i = 0; i < 12; ++i) display.click(viewer.window(), messages.x + messages.width / 2, messages.y + 40, 4);
  waitFor(viewer, "the long line scrolled up, text all the way", fullOfText, "viewer_run_panels_chat_scrolled.png");
  display.click(viewer.window(), send.x - 60, send.y + send.height / 2);
  std::this_thread::sleep_for(300ms);
  display.type("still here");
  display.chord({XK_Return});
  expectInbound(log, "a chat line typed over the long ones", [](const fakehost::LogEntry& e) {
    return e.direction == fakehost::Direction::In && e.kind() == "chat" && e.msg->Text == "still here";
  });

  // The rail's Screen button (four buttons left of Chat) leads back to the screen, whose menu
  // shows a lit yellow block left of where the Chat button was.
  const Box chatButton = waitFor(
      viewer, "the current workspace's yellow button",
      [&](const Shot& s) { return findButton(leftPart(s, kWideRail), yellow, kHeaderBand); }, "viewer_run_panels_chat_current.png");
  const int share = chatButton.width + 4;
  display.click(viewer.window(), chatButton.x - 4 * share + chatButton.width / 2, chatButton.y + chatButton.height / 2);
  waitFor(
      viewer, "the Screen tab's menu (its Fit lit, left of where Chat was)",
      [&](const Shot& s) -> std::optional<Box> {
        auto b = findButton(leftPart(s, kWideRail), yellow, kHeaderBand);
        if (b && b->x < chatButton.x - 3 * share) return b;
        return std::nullopt;
      },
      "viewer_run_panels_screen_again.png");

  // Restart…, then the confirmation's Restart: the host is asked to restart.
  const Box restart = waitFor(
      viewer, "the rail's \"Restart…\"",
      [&](const Shot& s) { return closeInk(s, red, Box{0, 400, kRailWidth, s.height - 400}); },
      "viewer_run_panels_menu.png");
  clickMiddle(display, viewer, restart);
  const Box confirm = waitFor(
      viewer, "the confirmation's Restart", [&](const Shot& s) { return findButton(s, red); },
      "viewer_run_panels_restart.png");
  clickMiddle(display, viewer, confirm);
  expectInbound(log, "\"restart\"", fakehost::isInbound("restart"));

  // From here on the places come from the same tab laid out headless at the window's size, put
  // onto the window by the yellow Screen button.
  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_panels_placed.png"));
  const gx::Point tabSize{shown.width - origin.x, shown.height - origin.y};
  HeadlessTab tab(tabSize, host.pattern().width(), host.pattern().height());
  viewerapp::ui& view = tab.view();
  const auto clickOn = [&](const void* tag, const std::string& what) {
    const gx::RectF r = tab.area(tag);
    if (r.empty()) failStep("the headless tab draws no " + what);
    display.click(viewer.window(), origin.x + int(middle(r).x), origin.y + int(middle(r).y));
    tab.click(tag);
  };

  // The host reports what this session may do: the access toast, a card in the rail's colours
  // where the headless tab draws it once it has the same report.
  wire::Msg role = message("role");
  role.Control = true;
  role.Access = "Full access";
  role.Caps = {"screen", "input"};
  const gx::Color toastFill = viewerapp::toGx(viewerapp::homeColors.railPanel);
  const std::vector<gx::RectF> withoutToast = tab.fillsOf(toastFill);
  tab.app().onCtrl(role);
  const std::vector<gx::RectF> withToast = tab.fillsOf(toastFill);
  gx::RectF toast{};
  for (const gx::RectF& r : withToast) {
    if (std::find(withoutToast.begin(), withoutToast.end(), r) == withoutToast.end()) toast = r;
  }
  if (toast.empty()) failStep("the headless tab raises no access toast");
  // The card may lie over the header, of much the same colour: its text tells it, in the rail's
  // text colour, inside the card where the header holds nothing.
  const Box toastBox{origin.x + int(toast.min.x) + 4, origin.y + int(toast.min.y) + 4, int(toast.max.x - toast.min.x) - 8,
                     int(toast.max.y - toast.min.y) - 8};
  const auto toastShown = [&](const Shot& s) -> std::optional<Box> {
    return s.empty() ? std::nullopt : closeInk(s, viewerapp::homeColors.railText, toastBox);
  };
  if (const Shot early = viewer.grab(); toastShown(early).has_value()) {
    writePng(early, viewer.png("viewer_run_panels_before_toast.png"));
    failStep("the toast's place " + rectText(toast) + " shows its text before any access report (see " +
             viewer.png("viewer_run_panels_before_toast.png") + ")");
  }
  host.host().sendAll(role);
  waitFor(
      viewer, "the access toast at " + rectText(toast) + " in the tab",
      toastShown,
      "viewer_run_panels_access_toast.png");

  // The host key chip opens the key dialog over a scrim, and its close button closes it.
  {
    const int cornerX = origin.x + 3, cornerY = shown.height - 40;
    const Shot plain = viewer.grab();
    const uint8_t* p = plain.at(cornerX, cornerY);
    const int before = p[0] + p[1] + p[2];
    clickOn(&view.keyBtn, "host key chip");
    const gx::RectF close = tab.area(&view.keyCloseBtn);
    if (close.empty()) failStep("the headless key chip opened no key dialog");
    Shot dimmed;
    const bool scrim = waitUntil(
        [&] {
          dimmed = viewer.grab();
          if (dimmed.empty()) return false;
          const uint8_t* q = dimmed.at(cornerX, cornerY);
          return q[0] + q[1] + q[2] + 12 < before;
        },
        kMessageWait, 200ms);
    writePng(dimmed, viewer.png("viewer_run_panels_key_dialog.png"));
    if (!scrim) failStep("the key chip opened no dialog over a scrim (see viewer_run_panels_key_dialog.png)");
    passed("the key chip opened the key dialog (viewer_run_panels_key_dialog.png)");
    clickOn(&view.keyCloseBtn, "key dialog's close button");
    const bool gone = waitUntil(
        [&] {
          const Shot s = viewer.grab();
          if (s.empty()) return false;
          const uint8_t* q = s.at(cornerX, cornerY);
          return std::abs(q[0] + q[1] + q[2] - before) <= 12;
        },
        kMessageWait, 200ms);
    if (!gone) failStep("the key dialog did not close");
    passed("the key dialog's close button closed it");
  }

  // A route of the Tunnel workspace: a free local port to the echo server, opened, carries bytes.
  {
    EchoServer echo;
    const uint16_t localPort = freeLocalPort();
    clickOn(&view.tunnelTabBtn, "Tunnel workspace button");
    clickOn(&view.tunnelForm->localEd.frame, "local port field");
    std::this_thread::sleep_for(300ms);
    display.type(std::to_string(localPort));
    clickOn(&view.tunnelForm->targetEd.frame, "target field");
    std::this_thread::sleep_for(300ms);
    display.type("127.0.0.1:" + std::to_string(echo.port()));
    writePng(viewer.grab(), viewer.png("viewer_run_panels_tunnel_typed.png"));
    const gx::RectF open = tab.area(&view.tunnelForm->addBtn);
    if (open.empty()) failStep("the headless Tunnel workspace draws no \"Open route\"");
    display.click(viewer.window(), origin.x + int(middle(open).x), origin.y + int(middle(open).y));
    expectEcho(localPort);
    writePng(viewer.grab(), viewer.png("viewer_run_panels_tunnel_open.png"));
  }

  // The Drive workspace checks for the drive's driver and shows its verdict on the card.
  {
    clickOn(&view.driveTabBtn, "Drive workspace button");
    const gx::RectF mount = tab.area(&view.driveCard->mountBtn);
    const viewerapp::Color muted = viewerapp::palette[viewerapp::Role::MutedText];
    if (view.driveCard->driverOK) {
      // The driver is there and no remote folder is open: a muted "Mount as drive" whose click
      // says to open a folder first, in red below it.
      if (mount.empty()) failStep("the headless Drive card draws no \"Mount as drive\"");
      const Box button{origin.x + int(mount.min.x), origin.y + int(mount.min.y), int(mount.max.x - mount.min.x),
                       int(mount.max.y - mount.min.y)};
      waitFor(
          viewer, "the Drive card's muted \"Mount as drive\"",
          [&](const Shot& s) -> std::optional<Box> {
            if (!near(s.at(button.x + 3, button.y + button.height / 2), panelFill, 6)) return std::nullopt;
            return findInk(s, muted, button);
          },
          "viewer_run_panels_drive.png");
      const Box below{button.x, button.y + button.height, std::max(button.width, 300), 120};
      if (auto early = closeInk(viewer.grab(), red, below)) failStep("red under the mount button before its click");
      display.click(viewer.window(), button.x + button.width / 2, button.y + button.height / 2);
      waitFor(
          viewer, "the reason the mount is skipped (open a remote folder first), in red",
          [&](const Shot& s) { return closeInk(s, red, below); }, "viewer_run_panels_drive_reason.png");
    } else {
      // No driver: the card holds its title and the guidance, without a mount button.
      if (!mount.empty()) failStep("the headless Drive card offers a mount without a driver");
      const Box card{origin.x + tabSize.x / 2 - 300, origin.y, 600, tabSize.y};
      waitFor(
          viewer, "the Drive card's guidance for the missing driver \"" + view.driveCard->driverHint + "\"",
          [&](const Shot& s) { return findInk(s, muted, card); }, "viewer_run_panels_drive.png");
    }
    clickOn(&view.screenTabBtn, "Screen workspace button");
  }

  // Another viewer asks for control among a hundred viewers (as many as the session keeps) and
  // fifty lines between them: the panel opens by itself, its lists scroll inside it, and its answer
  // row stays whole on the screen; Keep control answers it.
  wire::Msg viewers = message("viewer-list");
  viewers.Viewers = {{.ID = 1, .Name = "this viewer", .Control = true, .Self = true}, {.ID = 7, .Name = "Ann"}};
  for (uint64_t id = 100; viewers.Viewers.size() < 100; ++id) {
    viewers.Viewers.push_back({.ID = id, .Name = "watcher " + std::to_string(id)});
  }
  host.host().sendAll(viewers);
  for (int i = 1; i <= 50; ++i) {
    wire::Msg line = message("viewer-message");
    line.Name = "Ann";
    line.Text = "note " + std::to_string(i);
    host.host().sendAll(line);
  }
  wire::Msg ask = message("control-request");
  ask.From = 7;
  ask.Name = "Ann";
  host.host().sendAll(ask);
  // "Keep control" stands at the left of the answer row, whose right holds the one solid accent
  // button ("Give up, keep watching"; this viewer has control, so no "Ask for control") and the
  // solid red "Give up and leave", each a whole button with no row over it.
  const Box watch = waitFor(
      viewer, "the hand-over panel's answer row",
      [&](const Shot& s) -> std::optional<Box> {
        const auto found = findButton(s, viewerapp::palette[viewerapp::Role::Accent], kHeaderBand);
        if (!found || found->height < kWholeButton) return std::nullopt;
        return found;
      },
      "viewer_run_panels_handover.png");
  const Shot panel = viewer.grab();
  const std::optional<Box> leave = findButton(panel, viewerapp::palette[viewerapp::Role::Error], kHeaderBand);
  if (!leave || leave->x < watch.x + watch.width || std::abs(leave->y - watch.y) > 2 || leave->height < kWholeButton ||
      leave->y + leave->height > panel.height) {
    failStep("\"Give up and leave\" is not a whole button right of \"Give up, keep watching\" (" +
             (leave ? leave->text() : std::string("none")) + "; see viewer_run_panels_handover.png)");
  }
  passed("\"Give up, keep watching\" at " + watch.text() + " and \"Give up and leave\" at " + leave->text() +
         " among a hundred viewers");
  const int rowY = watch.y + watch.height / 2;
  std::optional<int> keepX;
  for (int x = 0; x < watch.x && !keepX; ++x) {
    if (near(panel.at(x, rowY), panelFill, 6)) keepX = x;
  }
  if (!keepX) failStep("no \"Keep control\" left of the answer row (see viewer_run_panels_handover.png)");
  passed("\"Keep control\" from x " + std::to_string(*keepX) + " on the answer row");
  display.click(viewer.window(), *keepX + 12, rowY);
  expectInbound(log, "the answer \"refuse\" to viewer 7", [](const fakehost::LogEntry& e) {
    return e.direction == fakehost::Direction::In && e.kind() == "control-response" && e.msg->Answer == "refuse" &&
           e.msg->From == 7;
  });
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
