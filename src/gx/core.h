// WindowCore: the part of a window that is the same on screen and in the headless harness —
// its Dear ImGui context, font atlas, input router, operation list and editors — and one
// frame's run: fonts rebuilt if needed, queued input routed, the layout called behind a fault
// barrier, the operations flushed into Dear ImGui's draw list.
//
// Most code never sees this class: windows (gx/window.h) and the tests' harness
// (tests/standins/gx/headless.h) own one and hand widgets a gx::Frame.
//
// Thread: the window's UI thread. Each core has its own ImGui context and font atlas, so closing
// one window never frees another window's fonts or textures; the core makes its context current
// around everything it does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gx/context.h"
#include "gx/fonts.h"
#include "gx/ops.h"
#include "gx/router.h"
#include "gx/text.h"

struct ImGuiContext;
struct ImFontAtlas;
typedef void* ImTextureID;

namespace gx {

class EditorState;
class DragDrop;

// What a core needs from its platform window.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual void setClipboard(std::string_view text) = 0;
  virtual std::string clipboard() = 0;
  // Another frame is wanted as soon as possible (called on the UI thread).
  virtual void requestFrame() = 0;
  virtual void setCursor(Cursor cursor) = 0;
};

// The GPU side: textures for the font atlas and for images. nullptr in the harness.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Before Dear ImGui's NewFrame (creates GPU objects on the first frame).
  virtual void beginFrame() {}
  virtual void fontAtlasChanged() = 0;
  virtual ImTextureID textureFor(const Image& image) = 0;
  virtual void endFrame() = 0;
};

struct FrameInfo {
  base::SteadyTime now{};
  Point size{};   // window size in pixels
  Metric metric{};
};

// One frame as the window's frame handler sees it.
class Frame {
 public:
  base::SteadyTime now() const { return info_.now; }
  Point size() const { return info_.size; }
  Metric metric() const { return info_.metric; }
  // The layout context over the whole window (tight constraints of the window size).
  Context& context() { return ctx_; }
  // Drops everything recorded so far and returns a fresh context (a failed layout is replaced
  // by a simpler frame this way).
  Context& restart();
  std::span<const KeyEvent> keys() const;

 private:
  friend class WindowCore;
  Frame(WindowCore& core, const FrameInfo& info);
  WindowCore& core_;
  FrameInfo info_;
  Context ctx_;
};

using FrameHandler = std::function<void(Frame&)>;

struct FrameResult {
  bool layoutFailed = false;
  std::string error{};  // the fault's text when layoutFailed
};

// A frame asked for at `at` in which only `area` (window pixels) changes (OpList::invalidateAreaAt).
struct AreaWake {
  RectF area;
  base::SteadyTime at;
};

class WindowCore {
 public:
  WindowCore(Platform& platform, Renderer* renderer);
  ~WindowCore();
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;

  // Input from the platform, routed at the start of the next frame.
  void queue(const RawEvent& e);
  bool hasQueuedInput() const { return !queued_.empty(); }

  // Runs one frame. A fault inside `handler` drops what it recorded, fills the window with
  // `background` and asks for another frame; Dear ImGui stays balanced.
  FrameResult runFrame(const FrameInfo& info, const FrameHandler& handler, Color background);

  // Rebuilds the font atlas if sizes were asked for (between frames only).
  void prepareFonts();
  FontCache& fonts() { return *fonts_; }
  TextCache& textCache() { return textCache_; }
  Router& router() { return router_; }
  // In-window drag and drop (gx/drag_drop.h).
  DragDrop& dragDrop() { return *dragDrop_; }
  const Router& router() const { return router_; }
  OpList& ops() { return ops_; }
  ImGuiContext* imgui() const { return imgui_; }
  Platform& platform() { return platform_; }
  // The GPU side, set once by a window after its GL context exists.
  void setRenderer(Renderer* renderer) { renderer_ = renderer; }
  Renderer* renderer() const { return renderer_; }
  uint64_t frameNumber() const { return frameNumber_; }
  // The earliest time asked for by invalidateAt in the last frame.
  std::optional<base::SteadyTime> wakeAt() const { return wakeAt_; }
  // The earliest time asked for by invalidateAreaAt in the last frame.
  std::optional<base::SteadyTime> areaWakeAt() const;
  // The areas asked for by then, as one rectangle in window pixels; nullopt when none is due.
  std::optional<RectF> dueArea(base::SteadyTime now) const;
  // Whether the last frame asked for an immediate new frame.
  bool wantsFrame() const { return wantsFrame_; }
  void requestFrame();

  // Editors: the one being edited now (nullptr when none).
  EditorState* activeEditor() const;
  void setActiveEditor(const std::shared_ptr<EditorState>& editor);
  // Keeps an editor drawn in this frame alive until the frame's flush.
  void keepEditor(std::shared_ptr<EditorState> editor) { editorsThisFrame_.push_back(std::move(editor)); }
  // The hit areas and the number of draw commands of the last flush (for tests).
  const std::vector<HitArea>& lastAreas() const { return router_.areas(); }
  void focusTag(Tag tag);
  // The tag keys and text go to: the focused tag, none while an editor is being edited or while
  // the window does not have the keyboard.
  Tag keyTarget() const;

 private:
  friend class Frame;
  void beginInput(base::SteadyTime now);
  void feedImGui(const RawEvent& e);
  void flush(const FrameInfo& info, Color background, bool onlyBackground);

  Platform& platform_;
  Renderer* renderer_;
  std::unique_ptr<ImFontAtlas> atlas_;
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<FontCache> fonts_;
  TextCache textCache_;
  Router router_;
  std::unique_ptr<DragDrop> dragDrop_;
  OpList ops_;
  std::vector<RawEvent> queued_;
  std::weak_ptr<EditorState> activeEditor_;
  std::vector<std::shared_ptr<EditorState>> editorsThisFrame_;
  uint64_t frameNumber_ = 0;
  uint64_t fontGeneration_ = 0;
  std::optional<base::SteadyTime> wakeAt_;
  std::vector<AreaWake> areaWakes_;
  bool wantsFrame_ = false;
  base::SteadyTime lastFrameTime_{};
  bool focusTagRequested_ = false;
};

}  // namespace gx
