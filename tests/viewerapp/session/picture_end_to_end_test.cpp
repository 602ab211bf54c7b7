// The remote picture and input over a real keyed session: a session connects by address to the
// fake host on loopback, the host streams its test pattern as JPEG tiles and then as H.264 on
// the video channel, and the framebuffer must show it; input given to the picture's input code
// must reach the host as exactly the control messages the viewer is meant to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "base/json.h"
#include "fakehost/input_log.h"
#include "fakehost/video_source.h"
#include "support/picture_compare.h"
#include "viewerapp/screen/picture_geometry.h"
#include "viewerapp/screen/screen_input.h"

namespace viewerapp::testing_support {
namespace {

using fakehost::VideoCodec;
using fakehost::VideoPlan;
using fakehost::VideoSource;

constexpr auto kVideoWait = 30s;  // a few pictures; generous for a loaded sanitizer build

VideoPlan plan(VideoCodec codec, int32_t width, int32_t height, int pictures) {
  VideoPlan out;
  out.codec = codec;
  out.width = width;
  out.height = height;
  out.fps = 30;
  out.pictures = pictures;
  return out;
}

std::function<bool(const fakehost::LogEntry&)> streamDone(int pictures) {
  const std::string detail = std::to_string(pictures) + " pictures";
  return [detail](const fakehost::LogEntry& entry) {
    return entry.direction == fakehost::Direction::Event && entry.event == "video done" && entry.detail == detail;
  };
}

// What the framebuffer shows, compared with a picture of the host's pattern.
testsupport::PictureDifference shownAgainst(App& app, const openh264::RgbaImage& drawn) {
  const auto op = app.scr().imageOp();
  if (!op.ok) return {};
  return testsupport::comparePictures(*op.op.image, drawn);
}

pointerEvent pointer(pointerKind kind, float x, float y, buttonSet buttons = 0) {
  pointerEvent event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  event.buttons = buttons;
  return event;
}

keyEvent key(std::string_view name, modifierSet modifiers, bool press = true) {
  return keyEvent{std::string(name), modifiers, press};
}

class PictureEndToEndTest : public SessionTest {
 protected:
  void TearDown() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }

  // A host streaming `video` from "accepted" on, and a session connected to it with control.
  std::shared_ptr<App> connectTo(VideoPlan video, AppServices with) {
    fakehost::Options options;
    options.script.video = video;
    auto host = fakehost::FakeHost::start(options);
    EXPECT_TRUE(host) << host.error().text();
    if (!host) return nullptr;
    host_ = std::move(*host);
    auto app = makeApp("127.0.0.1", host_->port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    return app;
  }

  std::unique_ptr<fakehost::FakeHost> host_;
  // A session clock ten times faster than real time; it outlives the sessions (TearDown).
  base::ScaledClock fast_{10};
};

TEST_F(PictureEndToEndTest, JpegTilesThenH264ShowTheHostsPattern) {
  const VideoPlan jpeg = plan(VideoCodec::Jpeg, 328, 200, 4);  // edge tiles narrower than 64
  auto app = connectTo(jpeg, services());
  ASSERT_TRUE(app);

  ASSERT_TRUE(host_->log().waitFor(streamDone(4), kVideoWait)) << "the host did not finish its JPEG pictures";
  const auto lastJpeg = VideoSource::pictureAt(jpeg, 3);
  EXPECT_TRUE(eventually([&] { return shownAgainst(*app, lastJpeg).exact(); }))
      << "JPEG must rebuild the pattern bit for bit: " << shownAgainst(*app, lastJpeg);
  EXPECT_EQ(app->scr().codecName(), "JPEG");

  // The same session switches to H.264 at another size.
  const VideoPlan h264 = plan(VideoCodec::H264, 352, 208, 6);
  auto session = host_->latestSession();
  ASSERT_TRUE(session);
  session->startVideo(h264);
  ASSERT_TRUE(host_->log().waitFor(streamDone(6), kVideoWait)) << "the host did not finish its H.264 pictures";
  const auto lastH264 = VideoSource::pictureAt(h264, 5);
  EXPECT_TRUE(eventually([&] { return shownAgainst(*app, lastH264).close(); }))
      << "H.264 must come within the tolerance: " << shownAgainst(*app, lastH264);
  EXPECT_EQ(app->scr().codecName(), "H.264");
  const auto size = app->scr().size();
  EXPECT_EQ(size.w, 352);
  EXPECT_EQ(size.h, 208);
  // The picture before the last is not close: the last one really arrived.
  EXPECT_FALSE(shownAgainst(*app, VideoSource::pictureAt(h264, 4)).close());
  EXPECT_EQ(host_->log().count(fakehost::isEvent("video stopped")), 0u);
}

TEST_F(PictureEndToEndTest, InputReachesTheHostAsTheExactMessages) {
  const VideoPlan jpeg = plan(VideoCodec::Jpeg, 352, 208, 1);
  auto app = connectTo(jpeg, services());
  ASSERT_TRUE(app);
  ASSERT_TRUE(eventually([&] { return app->scr().size().ok; }));

  // The picture fitted into a 704 × 500 stage: scale 2, 704 × 416 at (0, 42), letterboxed above
  // and below. The input code gets where the picture lies, as the picture view computes it.
  screenUI ui;
  const auto framebuffer = app->scr().size();
  const auto g = layoutPicture(ui, 704, 500, framebuffer.w, framebuffer.h);
  const auto [K, L] = pictureOrigin(704, 500, g, ui);
  ASSERT_EQ(K, 0);
  ASSERT_EQ(L, 42);
  const pictureSpot spot{K, L, g.m, g.t, g.ox, g.oy};

  // Forty moves in a burst: the move task sends the latest position, never a stale one last.
  std::vector<screenEvent> moves;
  std::vector<std::pair<double, double>> positions;
  for (int i = 1; i <= 40; ++i) {
    const float x = static_cast<float>(i * 13), y = static_cast<float>(42 + i * 9);
    moves.push_back(pointer(pointerKind::move, x, y));
    positions.emplace_back((x - 0.0) / 704.0, (y - 42.0) / 416.0);
  }
  moves.push_back(pointer(pointerKind::move, 528, 354));  // x 0.75, y 0.75
  handleScreenEvents(ui, *app, moves, spot);
  const auto lastMove = host_->log().waitFor(
      [](const fakehost::LogEntry& e) {
        return e.msg && e.msg->Kind == "move" &&
               std::string(e.payload.begin(), e.payload.end()) == R"({"kind":"move","x":0.75,"y":0.75})";
      },
      kEventually);
  ASSERT_TRUE(lastMove) << "the latest position did not arrive";
  for (const auto& message : fakehost::inputMessages(host_->log())) {
    ASSERT_EQ(message.kind, "move");
    const auto json = base::parseJson(message.json);
    ASSERT_TRUE(json);
    const std::pair<double, double> at{(*json)["x"].get<double>(), (*json)["y"].get<double>()};
    const bool known = at == std::pair<double, double>(0.75, 0.75) ||
                       std::find(positions.begin(), positions.end(), at) != positions.end();
    EXPECT_TRUE(known) << message.json << " is no position the pointer had";
  }
  EXPECT_LT(fakehost::inputMessages(host_->log()).size(), 41u) << "moves within one tick collapse";
  const size_t movesSent = fakehost::inputMessages(host_->log()).size();

  // Clicks, keys, text and the wheel go straight to the link, in order.
  pointerEvent wheel = pointer(pointerKind::scroll, 100, 100);
  wheel.scrollY = -120;
  const std::vector<screenEvent> events{
      pointer(pointerKind::press, 352, 250, kButtonPrimary), pointer(pointerKind::release, 352, 250),
      pointer(pointerKind::press, 0, 10, kButtonSecondary),  pointer(pointerKind::release, 0, 10),
      pointer(pointerKind::press, 704, 490, kButtonTertiary), pointer(pointerKind::release, 704, 490),
      key(keyName::kCtrl, kModCtrl),                          key("A", kModCtrl),
      key("A", kModCtrl, false),                              key(keyName::kCtrl, 0, false),
      textEvent{"héllo"},                                     key(keyName::kReturn, 0),
      wheel,                                                  key(keyName::kShift, kModShift),
      focusEvent{false},                                      key(keyName::kDeleteForward, kModCtrl | kModAlt)};
  handleScreenEvents(ui, *app, events, spot);
  ASSERT_TRUE(host_->log().waitFor(fakehost::isInbound("cad"), kEventually));

  // Fields in the control record's order; empty ones (button 0, an up, a 0 coordinate) left out;
  // coordinates and wheel amounts always carry a fraction part.
  const std::vector<std::string> want{
      R"({"kind":"button","x":0.5,"y":0.5,"down":true})",
      R"({"kind":"button","x":0.5,"y":0.5})",
      R"({"kind":"button","button":2,"down":true})",  // the letterbox's corner clamps to 0, 0
      R"({"kind":"button","button":2})",
      R"({"kind":"button","x":1.0,"y":1.0,"button":1,"down":true})",
      R"({"kind":"button","x":1.0,"y":1.0,"button":1})",
      R"({"kind":"key","down":true,"code":"ControlLeft"})",
      R"({"kind":"key","down":true,"code":"KeyA"})",
      R"({"kind":"key","code":"KeyA"})",
      R"({"kind":"key","code":"ControlLeft"})",
      R"({"kind":"text","text":"héllo"})",
      R"({"kind":"key","down":true,"code":"Enter"})",
      R"({"kind":"key","code":"Enter"})",
      R"({"kind":"wheel","dy":-120.0})",
      R"({"kind":"key","down":true,"code":"ShiftLeft"})",
      R"({"kind":"key","code":"ShiftLeft"})",  // focus lost: the held Shift comes up
      R"({"kind":"cad"})",
  };
  const auto input = fakehost::inputMessages(host_->log());
  std::vector<std::string> rest;
  for (size_t i = movesSent; i < input.size(); ++i) rest.push_back(input[i].json);
  EXPECT_EQ(rest, want);
  for (size_t i = 1; i < input.size(); ++i) EXPECT_LE(input[i - 1].at, input[i].at) << "time stamps in arrival order";
}

TEST_F(PictureEndToEndTest, TheSessionReportsItsVideoRateOnceAfterFivePlusOneSeconds) {
  // The session's clock runs ten times faster, so 5 s + 1 s of video take about 600 ms; the host
  // paces its pictures in real time. Small tiles make many payloads in each picture.
  VideoPlan jpeg = plan(VideoCodec::Jpeg, 256, 128, 0);
  jpeg.tile = 16;
  auto app = connectTo(jpeg, services(&fast_));
  ASSERT_TRUE(app);
  const auto link = host_->log().waitFor(fakehost::isInbound("link"), kVideoWait);
  ASSERT_TRUE(link) << "no \"link\" message";
  EXPECT_GT(link->msg->Fps, 0);
  EXPECT_GT(link->msg->Kbps, 0);
  // It is said once per link: more video brings no second one.
  const auto pictures = host_->log().count(fakehost::isEvent("video picture"));
  const std::string later = std::to_string(pictures + 10) + ":";
  ASSERT_TRUE(host_->log().waitFor(
      [&](const fakehost::LogEntry& e) { return e.event == "video picture" && e.detail.starts_with(later); },
      kVideoWait));
  EXPECT_EQ(host_->log().count(fakehost::isInbound("link")), 1u);
}

}  // namespace
}  // namespace viewerapp::testing_support
