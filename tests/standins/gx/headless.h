// The headless harness: runs a window's frames without a display or GPU — a real Dear ImGui
// context with a built font atlas and a display size, fed by injected input — and exposes what
// the frames recorded.
//
//   gx::Harness h({.size = {800, 600}});
//   gx::Clickable ok;
//   auto ui = [&](gx::Frame& f) { ok.layout(f.context(), [&](gx::Context& c) { return gx::spacer(c, 100, 40); }); };
//   h.frame(ui);                   // registers the hit areas
//   ASSERT_TRUE(h.clickOn(&ok));   // where the frame drew it; fails when it drew no such place
//   h.frame(ui);                   // routes the click over them
//   EXPECT_TRUE(ok.clicked(...));   // or count clicks inside `ui`
//
// Input only ever arrives as a person's would, at points of the window: a control is clicked
// where the last frame drew it, and one the frame did not draw (or drew under something else)
// cannot be clicked at all.
//
// Time stands still unless the test advances h.clock(). A renderer set on the core (a stand-in
// for the GPU) ends each frame as a window's does. frame() runs exactly one frame; settle()
// runs frames while the window asks for more (input split over frames, editor events, font
// rebuilds), at most `maxFrames`.
//
// Thread: the test's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/page_buffer.h"
#include "base/result.h"
#include "gx/core.h"
#include "gx/texture_cache.h"

struct ImDrawData;

namespace gx {

class Harness : private Platform {
 public:
  struct Options {
    Point size{800, 600};
    Metric metric{};
    Color background = kWhite;
    // Registers the system's fonts when no face is registered yet.
    bool systemFonts = true;
  };

  Harness();
  explicit Harness(Options options);
  ~Harness() override;

  FrameResult frame(const FrameHandler& handler);
  // Runs frames while the window wants one; returns how many ran.
  int settle(const FrameHandler& handler, int maxFrames = 8);

  // [SECTION] input (routed at the next frame)
  void move(PointF p);
  void press(PointF p, uint8_t button = kButtonPrimary);
  void release(PointF p, uint8_t button = kButtonPrimary);
  void click(PointF p, uint8_t button = kButtonPrimary);
  // A point of the window where a press reaches `tag` over the last frame's hit areas: the
  // middle of one of its areas when nothing else covers it there, else the first free point
  // of a grid over them. nullopt when the last frame drew no area for the tag inside the
  // window, or other targets cover all of it: a person could not point at it either.
  std::optional<PointF> pointOn(Tag tag) const;
  // Clicks `tag` at pointOn(tag); when there is no such point nothing is queued and the error
  // says why.
  base::Status clickOn(Tag tag, uint8_t button = kButtonPrimary);
  void scroll(PointF p, PointF pixels);
  void leaveWindow();
  void keyDown(Key key, uint8_t mods = 0);
  void keyUp(Key key, uint8_t mods = 0);
  // Press and release.
  void key(Key key, uint8_t mods = 0);
  void type(std::string_view utf8);
  // The window loses the keyboard (another program's window in front) and gets it back.
  void loseFocus();
  void gainFocus();

  // [SECTION] what the frames did
  WindowCore& core() { return core_; }
  const OpList& ops() { return core_.ops(); }
  const std::vector<HitArea>& areas() { return core_.lastAreas(); }
  ImDrawData* drawData() const;
  // Vertices the last frame produced.
  int vertexCount() const;
  Cursor cursor() const { return cursor_; }
  std::string clipboardText{};
  base::ManualClock& clock() { return clock_; }
  Options& options() { return options_; }

 private:
  void setClipboard(std::string_view text) override { clipboardText.assign(text); }
  std::string clipboard() override { return clipboardText; }
  void requestFrame() override {}
  void setCursor(Cursor c) override { cursor_ = c; }
  RawEvent at(RawEvent e) const;

  Options options_;
  base::ManualClock clock_;
  WindowCore core_;
  Cursor cursor_ = Cursor::Default;
  uint8_t mods_ = 0;
};

// Stands in for the GPU under a harness (Harness::core().setRenderer): one texture per image,
// kept and freed by the same rules as the real one (TextureCache), counted as an upload whenever
// the image's version moved since it was last drawn, and sent the same pixels as the real one
// (the whole image, or only the rectangles that changed). Like a driver that keeps textures in
// main memory, each texture holds a copy of its pixels, so what the textures cost shows in the
// process's memory as it does under a software renderer, and what an upload costs shows in time.
class CountingRenderer final : public Renderer {
 public:
  void fontAtlasChanged() override {}
  ImTextureID textureFor(const Image& image) override;
  void endFrame() override;
  int64_t uploads = 0;
  // Bytes of pixels sent over all uploads, and what the last upload sent.
  int64_t uploadedBytes = 0;
  bool lastUploadWhole = false;
  std::vector<PixelRect> lastUploadRects;
  // The pixels the image's texture holds (width × height × 4 bytes), null when it has none.
  const uint8_t* texturePixels(const Image& image) const;

  // Textures held now, and the bytes of their pixels.
  size_t textures() const { return cache_.size(); }
  int64_t textureBytes() const { return cache_.textureBytes(); }

 private:
  TextureCache cache_;
  uint64_t frame_ = 0;
  uint64_t nextTexture_ = 1;
  std::map<uint64_t, base::PageBuffer> pixels_;  // by texture
};

}  // namespace gx
