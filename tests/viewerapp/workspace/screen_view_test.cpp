// The picture drawn into the stage: scaled to fit, uploaded only when the framebuffer changed,
// the waiting text without a picture, the scroll bars and their input, the window's pointer and
// keys turned into the input engine's events and the host's messages, and the pointer shape.

#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "videofeed/videofeed.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/screen_view.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::HostInbox;
using testing_support::KeyedPipe;

class ScreenViewTest : public WindowTest {
 protected:
  // A 640 × 360 picture of the test pattern as the host sends it.
  static void feed(App& app, int frameNumber, int w = 640, int h = 360) {
    const auto picture = videofeed::testPattern(w, h, frameNumber);
    app.onFrame(videofeed::sizePayload(uint16_t(w), uint16_t(h)));
    for (const auto& payload : videofeed::jpegTilePayloads(picture, 64, 100)) app.onFrame(payload);
  }
  static void picture(gx::Harness& h, ui& view, App& app) {
    h.frame([&](gx::Frame& f) { screenPicture(view, app, f.context()); });
  }
};

TEST_F(ScreenViewTest, KeysAndModifiersGetTheEnginesNames) {
  struct Case {
    gx::Key key;
    std::string_view name;
  };
  const Case cases[] = {
      {gx::Key::A, "A"},           {gx::Key::Z, "Z"},
      {gx::Key::Num7, "7"},        {gx::Key::F12, "F12"},
      {gx::Key::Equal, "="},       {gx::Key::GraveAccent, "`"},
      {gx::Key::Left, "LeftArrow"}, {gx::Key::PageDown, "PageDown"},
      {gx::Key::Enter, "Return"},   {gx::Key::KeypadEnter, "Enter"},
      {gx::Key::Backspace, "DeleteBackward"}, {gx::Key::Delete, "DeleteForward"},
      {gx::Key::RightControl, "Ctrl"}, {gx::Key::LeftSuper, "Super"},
      {gx::Key::Space, "Space"},    {gx::Key::CapsLock, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(keyNameOf(c.key), c.name) << int(c.key);
  EXPECT_EQ(toModifiers(gx::kModCtrl | gx::kModShift), kModCtrl | kModShift);
  EXPECT_EQ(toModifiers(gx::kModAlt | gx::kModSuper), kModAlt | kModSuper);
}

TEST_F(ScreenViewTest, ConcaveOutlinesBecomeTrianglesCoveringTheirArea) {
  const std::vector<gx::PointF> arrow{{0, 0}, {0, 17}, {4.5f, 12.5f}, {7.5f, 19}, {9.5f, 18}, {6.5f, 11.5f},
                                      {11.5f, 11.5f}};
  auto area = [](std::span<const gx::PointF> p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) a += double(p[i].x) * p[(i + 1) % p.size()].y - double(p[(i + 1) % p.size()].x) * p[i].y;
    return std::abs(a) / 2;
  };
  const auto triangles = triangulate(arrow);
  ASSERT_EQ(triangles.size(), arrow.size() - 2);
  double sum = 0;
  for (const auto& t : triangles) sum += area(t);
  EXPECT_NEAR(sum, area(arrow), 1e-3);
  EXPECT_TRUE(triangulate(std::vector<gx::PointF>{{0, 0}, {1, 1}}).empty());
}

TEST_F(ScreenViewTest, PictureFitsTheStageAndUploadsOnlyWhenItChanged) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {960, 540}});
  gx::CountingRenderer gpu;
  h.core().setRenderer(&gpu);

  picture(h, *view, *app);
  EXPECT_NE(testsupport::joinedText(testsupport::flatten(h.ops())).find("Waiting for the remote screen…"),
            std::string::npos);
  EXPECT_EQ(gpu.uploads, 0);

  feed(*app, 0);
  picture(h, *view, *app);
  const auto images = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rect, gx::RectF(0, 0, 960, 540));  // 640 × 360 at 1.5
  EXPECT_DOUBLE_EQ(view->lastFitScale, 1.5);
  EXPECT_EQ(gpu.uploads, 1);

  for (int i = 0; i < 3; ++i) picture(h, *view, *app);
  EXPECT_EQ(gpu.uploads, 1);  // a still picture is not uploaded again

  feed(*app, 1);
  picture(h, *view, *app);
  picture(h, *view, *app);
  EXPECT_EQ(gpu.uploads, 2);

  // A new size makes a new image of the new size.
  feed(*app, 2, 320, 180);
  picture(h, *view, *app);
  EXPECT_EQ(gpu.uploads, 3);
  EXPECT_EQ(view->picture.width(), 320);
  h.core().setRenderer(nullptr);
}

// A tile that changes 64 × 64 pixels of the picture sends the texture those pixels alone; a
// change over most of the picture sends it whole, into the same texture.
TEST_F(ScreenViewTest, AOneTileChangeUploadsThatTileAlone) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {960, 540}});
  gx::CountingRenderer gpu;
  h.core().setRenderer(&gpu);
  const auto textureHoldsThePicture = [&] {
    const auto op = app->scr().imageOp();
    const uint8_t* texture = gpu.texturePixels(view->picture);
    return op.ok && texture != nullptr && std::memcmp(texture, op.op.image->data(), op.op.image->byteSize()) == 0;
  };

  feed(*app, 0);
  picture(h, *view, *app);
  EXPECT_TRUE(gpu.lastUploadWhole) << "the first picture goes whole";
  EXPECT_TRUE(textureHoldsThePicture());

  const auto next = videofeed::testPattern(640, 360, 3);
  app->onFrame(videofeed::tilePayload(64, 128, videofeed::encodeJpeg(videofeed::crop(next, 64, 128, 64, 64), 100)));
  const int64_t before = gpu.uploadedBytes;
  picture(h, *view, *app);
  EXPECT_EQ(gpu.uploads, 2);
  EXPECT_FALSE(gpu.lastUploadWhole);
  EXPECT_EQ(gpu.lastUploadRects, (std::vector<gx::PixelRect>{{64, 128, 64, 64}}));
  EXPECT_EQ(gpu.uploadedBytes - before, 64 * 64 * 4);
  EXPECT_TRUE(textureHoldsThePicture());

  feed(*app, 1);
  picture(h, *view, *app);
  EXPECT_EQ(gpu.uploads, 3);
  EXPECT_TRUE(gpu.lastUploadWhole);
  EXPECT_EQ(gpu.textures(), 1u) << "the same texture takes the new picture";
  EXPECT_TRUE(textureHoldsThePicture());
  h.core().setRenderer(nullptr);
}

TEST_F(ScreenViewTest, ZoomedPictureHasScrollBarsThatPan) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  feed(*app, 0, 1920, 1080);
  view->zoomFit = false;
  view->zoomScale = 1;
  gx::Harness h({.size = {960, 540}});
  picture(h, *view, *app);
  const auto all = testsupport::flatten(h.ops());
  // Tracks of both bars over the full stage length in (14, 20, 28) at alpha 140.
  int tracks = 0;
  for (const auto& d : testsupport::ofKind(all, OpKind::FillRect)) {
    if (d.color == gx::Color{14, 20, 28, 140}) ++tracks;
  }
  EXPECT_EQ(tracks, 2);
  const auto image = testsupport::ofKind(all, OpKind::Image);
  ASSERT_EQ(image.size(), 1u);
  EXPECT_EQ(image[0].rect, gx::RectF(-480, -270, 1440, 810));  // centred, no pan

  // A press at the far right of the horizontal bar pans to the picture's right end.
  h.press({955, 535});
  picture(h, *view, *app);
  h.release({955, 535});
  picture(h, *view, *app);
  EXPECT_DOUBLE_EQ(view->panX, -480);
  EXPECT_FALSE(view->hbarGrab);
}

TEST_F(ScreenViewTest, ClickOnThePictureReachesTheHostAsButtons) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  feed(*app, 0);
  auto view = makeUI();
  gx::Harness h({.size = {960, 540}});
  picture(h, *view, *app);
  h.click({480, 270});
  picture(h, *view, *app);
  picture(h, *view, *app);
  h.click({0, 10}, gx::kButtonSecondary);
  picture(h, *view, *app);
  picture(h, *view, *app);
  std::vector<base::Json> buttons;
  for (const wire::Msg& m : inbox.sent()) {
    if (m.Kind == "button") buttons.push_back(json(wire::encode(m)));
  }
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0], json(R"({"kind":"button","down":true,"x":0.5,"y":0.5})"));
  EXPECT_EQ(buttons[1], json(R"({"kind":"button","x":0.5,"y":0.5})"));
  EXPECT_EQ(buttons[2]["button"], 2);
  EXPECT_EQ(buttons[2]["down"], true);
  EXPECT_EQ(buttons[3]["button"], 2);
  // While the viewer has control the system pointer is hidden and the host's shape drawn instead.
  h.move({300, 200});
  picture(h, *view, *app);
  picture(h, *view, *app);
  EXPECT_EQ(h.cursor(), gx::Cursor::None);
  EXPECT_TRUE(view->ptrInView);
  bool arrow = false;
  for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillPath)) {
    arrow = arrow || d.color == gx::kBlack;
  }
  EXPECT_TRUE(arrow);
}

TEST_F(ScreenViewTest, KeysAndTextGoToTheHostOnceThePictureHasFocus) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = connected(pipe);
  feed(*app, 0);
  auto view = makeUI();
  gx::Harness h({.size = {960, 540}});
  picture(h, *view, *app);
  h.click({100, 100});  // a press gives the picture the keyboard focus
  picture(h, *view, *app);
  picture(h, *view, *app);
  h.keyDown(gx::Key::LeftControl, gx::kModCtrl);
  picture(h, *view, *app);
  h.key(gx::Key::A, gx::kModCtrl);
  picture(h, *view, *app);
  h.keyUp(gx::Key::LeftControl);
  picture(h, *view, *app);
  h.key(gx::Key::F5);
  picture(h, *view, *app);
  std::vector<std::string> keys;
  for (const wire::Msg& m : inbox.sent()) {
    if (m.Kind == "key") keys.push_back(m.Code + (m.Down ? " down" : " up"));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ControlLeft down", "KeyA down", "KeyA up", "ControlLeft up", "F5 down",
                                            "F5 up"}));
}

// A slow window routes what a person typed and clicked several events to a frame; the host gets
// it in the order it was done: a modifier between the characters typed before and after it, a
// click before the text typed after it, and a modifier pressed before another widget or another
// program took the keys released again, once.
TEST_F(ScreenViewTest, InputOfAFrameReachesTheHostInTheOrderItCame) {
  struct Case {
    std::string_view name;
    std::function<void(gx::Harness&)> input;
    bool focusElsewhere = false;  // another widget takes the keys in the frame that routes the input
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"modifiers between typed text",
       [](gx::Harness& h) {
         h.type("i");
         h.keyDown(gx::Key::LeftShift);
         h.type("!");
         h.keyDown(gx::Key::LeftControl, gx::kModShift);
         h.key(gx::Key::C, gx::kModCtrl | gx::kModShift);
         h.keyUp(gx::Key::LeftControl, gx::kModShift);
         h.keyUp(gx::Key::LeftShift);
       },
       false,
       {"text i", "key ShiftLeft down", "text !", "key ControlLeft down", "key KeyC down", "key KeyC up",
        "key ControlLeft up", "key ShiftLeft up"}},
      {"shifted and plain letters at full speed",
       [](gx::Harness& h) {
         h.keyDown(gx::Key::LeftShift);
         h.keyDown(gx::Key::H, gx::kModShift);
         h.type("H");
         h.keyUp(gx::Key::H, gx::kModShift);
         h.keyUp(gx::Key::LeftShift);
         h.key(gx::Key::I);
         h.type("i");
       },
       false,
       {"key ShiftLeft down", "text H", "key ShiftLeft up", "text i"}},
      {"a press, typed text, a press elsewhere",
       [](gx::Harness& h) {
         h.click({240, 135});
         h.type("ok");
         h.click({720, 405});
       },
       false,
       {"button 0 down 0.25 0.25", "button 0 up 0.25 0.25", "text ok", "button 0 down 0.75 0.75",
        "button 0 up 0.75 0.75"}},
      {"a modifier held when the keys go elsewhere",
       [](gx::Harness& h) { h.keyDown(gx::Key::LeftShift); },
       true,
       {"key ShiftLeft down", "key ShiftLeft up"}},
      {"Ctrl and Alt held when another program takes the keyboard",
       [](gx::Harness& h) {
         h.type("a");
         h.keyDown(gx::Key::LeftControl);
         h.keyDown(gx::Key::LeftAlt, gx::kModCtrl);
         h.loseFocus();
       },
       false,
       {"text a", "key ControlLeft down", "key AltLeft down", "key AltLeft up", "key ControlLeft up"}},
      {"the releases the platform makes up after that, then the keyboard back",
       [](gx::Harness& h) {
         h.keyDown(gx::Key::LeftControl);
         h.keyDown(gx::Key::LeftAlt, gx::kModCtrl);
         h.loseFocus();
         h.keyUp(gx::Key::LeftControl, gx::kModAlt);  // in the platform's order of key numbers
         h.keyUp(gx::Key::LeftAlt);
         h.gainFocus();
         h.key(gx::Key::F5);
       },
       false,
       {"key ControlLeft down", "key AltLeft down", "key AltLeft up", "key ControlLeft up", "key F5 down",
        "key F5 up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = connected(pipe);
    feed(*app, 0);
    auto view = makeUI();
    gx::Harness h({.size = {960, 540}});
    int elsewhere = 0;
    bool takeFocus = false;
    const auto frame = [&](gx::Frame& f) {
      if (takeFocus) f.context().focus(&elsewhere);
      takeFocus = false;
      screenPicture(*view, *app, f.context());
    };
    h.frame(frame);
    h.click({100, 100});  // the picture takes the keys
    h.settle(frame);
    const size_t before = inbox.sent().size();
    c.input(h);
    takeFocus = c.focusElsewhere;
    h.settle(frame, 32);
    std::vector<std::string> sent;
    const auto messages = inbox.sent();
    for (size_t i = before; i < messages.size(); ++i) {
      const wire::Msg& m = messages[i];
      if (m.Kind == "key") sent.push_back("key " + m.Code + (m.Down ? " down" : " up"));
      if (m.Kind == "text") sent.push_back("text " + m.Text);
      if (m.Kind == "button") {
        std::ostringstream out;
        out << "button " << m.Button << (m.Down ? " down " : " up ") << m.X << " " << m.Y;
        sent.push_back(out.str());
      }
    }
    EXPECT_EQ(sent, c.sent);
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
