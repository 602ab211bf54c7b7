#include "gx/core.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "gx/drag_drop.h"
#include "gx/editor_state.h"

namespace gx {

namespace {

// Dear ImGui needs a positive frame time.
constexpr float kMinDeltaSeconds = 1.0f / 1000;
constexpr float kMaxDeltaSeconds = 1.0f;

const char* getClipboard(void* user) {
  auto* core = static_cast<WindowCore*>(user);
  thread_local std::string text;
  text = core->platform().clipboard();
  return text.c_str();
}

void setClipboard(void* user, const char* text) { static_cast<WindowCore*>(user)->platform().setClipboard(text); }

bool isModifier(Key key) { return key >= Key::LeftShift && key <= Key::RightSuper; }

// Keeps Dear ImGui's current context pointed at one window for a scope.
class CurrentContext {
 public:
  explicit CurrentContext(ImGuiContext* ctx) : saved_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~CurrentContext() { ImGui::SetCurrentContext(saved_); }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

 private:
  ImGuiContext* saved_;
};

}  // namespace

// [SECTION] Frame

Frame::Frame(WindowCore& core, const FrameInfo& info)
    : core_(core), info_(info), ctx_(core, core.ops(), Constraints::tight(info.size), info.metric, info.now) {}

Context& Frame::restart() {
  core_.ops().reset();
  core_.editorsThisFrame_.clear();
  ctx_.cs = Constraints::tight(info_.size);
  ctx_.metric = info_.metric;
  ctx_.now = info_.now;
  return ctx_;
}

std::span<const KeyEvent> Frame::keys() const { return core_.router().windowKeys(); }

// [SECTION] WindowCore

WindowCore::WindowCore(Platform& platform, Renderer* renderer)
    : platform_(platform),
      renderer_(renderer),
      atlas_(std::make_unique<ImFontAtlas>()),
      dragDrop_(std::make_unique<DragDrop>()) {
  ImGuiContext* saved = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext(atlas_.get());
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // No blinking caret: an idle window draws no frames.
  io.ConfigInputTextCursorBlink = false;
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = getClipboard;
  io.SetClipboardTextFn = setClipboard;
  const std::pair<ImGuiKey_, Key> keys[] = {
      {ImGuiKey_Tab, Key::Tab},          {ImGuiKey_LeftArrow, Key::Left},   {ImGuiKey_RightArrow, Key::Right},
      {ImGuiKey_UpArrow, Key::Up},       {ImGuiKey_DownArrow, Key::Down},   {ImGuiKey_PageUp, Key::PageUp},
      {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},       {ImGuiKey_End, Key::End},
      {ImGuiKey_Insert, Key::Insert},    {ImGuiKey_Delete, Key::Delete},    {ImGuiKey_Backspace, Key::Backspace},
      {ImGuiKey_Space, Key::Space},      {ImGuiKey_Enter, Key::Enter},      {ImGuiKey_Escape, Key::Escape},
      {ImGuiKey_KeyPadEnter, Key::KeypadEnter}, {ImGuiKey_A, Key::A},       {ImGuiKey_C, Key::C},
      {ImGuiKey_V, Key::V},              {ImGuiKey_X, Key::X},              {ImGuiKey_Y, Key::Y},
      {ImGuiKey_Z, Key::Z},
  };
  for (auto [imguiKey, key] : keys) io.KeyMap[imguiKey] = int(key);
  ImGui::GetStyle().AntiAliasedFill = true;
  ImGui::GetStyle().AntiAliasedLines = true;
  fonts_ = std::make_unique<FontCache>(atlas_.get());
  ImGui::SetCurrentContext(saved);
}

WindowCore::~WindowCore() {
  editorsThisFrame_.clear();
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::DestroyContext(imgui_);  // the atlas is ours and outlives the context
  ImGui::SetCurrentContext(saved == imgui_ ? nullptr : saved);
}

void WindowCore::queue(const RawEvent& e) {
  // A window that is not drawn for a long time keeps only the latest pointer moves.
  constexpr size_t kMaxQueued = 4096;
  if (queued_.size() >= kMaxQueued) {
    if (e.kind == RawEvent::PointerMove) return;
    queued_.erase(queued_.begin());
  }
  queued_.push_back(e);
}

void WindowCore::requestFrame() {
  wantsFrame_ = true;
  platform_.requestFrame();
}

std::optional<base::SteadyTime> WindowCore::areaWakeAt() const {
  std::optional<base::SteadyTime> earliest;
  for (const AreaWake& wake : areaWakes_) {
    if (!earliest || wake.at < *earliest) earliest = wake.at;
  }
  return earliest;
}

std::optional<RectF> WindowCore::dueArea(base::SteadyTime now) const {
  std::optional<RectF> due;
  for (const AreaWake& wake : areaWakes_) {
    if (wake.at > now) continue;
    due = due ? due->unite(wake.area) : wake.area;
  }
  return due;
}

EditorState* WindowCore::activeEditor() const {
  auto editor = activeEditor_.lock();
  return editor && editor->active ? editor.get() : nullptr;
}

void WindowCore::setActiveEditor(const std::shared_ptr<EditorState>& editor) { activeEditor_ = editor; }

Tag WindowCore::keyTarget() const {
  return activeEditor() != nullptr || !router_.windowFocused() ? nullptr : router_.focus();
}

void WindowCore::focusTag(Tag tag) {
  router_.setFocus(tag);
  if (auto editor = activeEditor_.lock()) {
    CurrentContext current(imgui_);
    if (editor->active) ImGui::ClearActiveID();
    editor->active = false;
    editor->refocus = false;
  }
}

void WindowCore::prepareFonts() {
  if (!fonts_->needsRebuild() && fonts_->generation() != 0) return;
  CurrentContext current(imgui_);
  fonts_->rebuild();
  textCache_.clear();
  if (renderer_ != nullptr) renderer_->fontAtlasChanged();
  else {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas_->GetTexDataAsAlpha8(&pixels, &w, &h);  // the harness has no texture but the atlas must be built
  }
}

void WindowCore::feedImGui(const RawEvent& e) {
  ImGuiIO& io = ImGui::GetIO();
  EditorState* editor = activeEditor();
  switch (e.kind) {
    case RawEvent::PointerMove:
      io.MousePos = {e.pos.x, e.pos.y};
      return;
    case RawEvent::PointerButton: {
      io.MousePos = {e.pos.x, e.pos.y};
      int index = e.button == kButtonPrimary ? 0 : e.button == kButtonSecondary ? 1 : 2;
      io.MouseDown[index] = e.down;
      return;
    }
    case RawEvent::PointerScroll:
      return;  // lists scroll through gx; the single-line fields need no wheel
    case RawEvent::PointerLeftWindow:
      io.MousePos = {-FLT_MAX, -FLT_MAX};
      return;
    case RawEvent::FocusChange:
      io.AddFocusEvent(e.down);
      if (!e.down) {
        for (bool& down : io.KeysDown) down = false;
        for (bool& down : io.MouseDown) down = false;
      }
      return;
    case RawEvent::KeyChange: {
      io.KeyCtrl = (e.mods & kModCtrl) != 0;
      io.KeyShift = (e.mods & kModShift) != 0;
      io.KeyAlt = (e.mods & kModAlt) != 0;
      io.KeySuper = (e.mods & kModSuper) != 0;
      int index = int(e.key);
      if (index < 0 || index >= int(IM_ARRAYSIZE(io.KeysDown))) return;
      if (!e.down) {
        io.KeysDown[index] = false;  // releases always reach Dear ImGui: no key stays held
        return;
      }
      if (editor == nullptr) return;
      // Enter and Escape are ours: Dear ImGui would end the editing (and Escape would revert).
      if (e.key == Key::Enter || e.key == Key::KeypadEnter) {
        editor->pendingSubmit = true;
        return;
      }
      if (e.key == Key::Escape) {
        editor->push(EditorEvent::Escape);
        requestFrame();
        return;
      }
      io.KeysDown[index] = true;
      return;
    }
    case RawEvent::Text:
      if (editor != nullptr && e.ch <= 0x10FFFF) io.AddInputCharacter(unsigned(e.ch));
      return;
  }
}

void WindowCore::beginInput(base::SteadyTime now) {
  router_.beginFrame(now);
  // Dear ImGui 1.86 reads input as state once per frame, so a button pressed and released, or a
  // key and text typed after it, must reach it on separate frames. The router gets the same
  // split, which keeps both in step; the rest waits for the next frame.
  // A click can move the keyboard focus, which the frame's layout does: keys and text after a
  // button change wait for the next frame, so they reach the focus the click gave.
  // Focus changes made by the last layout stand before this frame's input in the tags' lists.
  router_.setKeyTarget(keyTarget());
  uint8_t buttonsChanged = 0;
  std::vector<Key> keysChanged;
  bool textSeen = false, keyPressSeen = false;
  size_t used = 0;
  for (; used < queued_.size(); ++used) {
    const RawEvent& e = queued_[used];
    bool conflict = false;
    if (e.kind == RawEvent::PointerButton) {
      conflict = (buttonsChanged & e.button) != 0;
      buttonsChanged |= e.button;
    } else if (e.kind == RawEvent::KeyChange) {
      conflict = std::find(keysChanged.begin(), keysChanged.end(), e.key) != keysChanged.end() ||
                 (e.down && !isModifier(e.key) && (textSeen || buttonsChanged != 0));
      keysChanged.push_back(e.key);
      if (e.down && !isModifier(e.key)) keyPressSeen = true;
    } else if (e.kind == RawEvent::Text) {
      conflict = keyPressSeen || buttonsChanged != 0;
      textSeen = true;
    }
    if (conflict && used > 0) break;
    bool keysToEditor = activeEditor() != nullptr;
    router_.setKeyTarget(keyTarget());
    router_.route(e, keysToEditor);
    // The window losing the keyboard takes it from the focused tag right here, after the keys
    // that came before; gaining it gives it back.
    if (e.kind == RawEvent::FocusChange) router_.setKeyTarget(keyTarget());
    feedImGui(e);
  }
  queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(used));
  router_.finishRouting();
  if (!queued_.empty()) requestFrame();
}

FrameResult WindowCore::runFrame(const FrameInfo& info, const FrameHandler& handler, Color background) {
  CurrentContext current(imgui_);
  ++frameNumber_;
  wantsFrame_ = false;
  prepareFonts();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(std::max(1, info.size.x)), float(std::max(1, info.size.y)));
  float delta = std::chrono::duration<float>(info.now - lastFrameTime_).count();
  io.DeltaTime = frameNumber_ == 1 ? 1.0f / 60 : std::clamp(delta, kMinDeltaSeconds, kMaxDeltaSeconds);
  lastFrameTime_ = info.now;
  beginInput(info.now);
  dragDrop_->beginFrame(router_, info.metric);
  if (renderer_ != nullptr) renderer_->beginFrame();
  ImGui::NewFrame();
  ops_.reset();
  editorsThisFrame_.clear();

  FrameResult result;
  Frame frame(*this, info);
  try {
    handler(frame);
  } catch (const std::exception& e) {
    result = {true, e.what()};
  } catch (...) {
    result = {true, "unknown exception"};
  }
  if (result.layoutFailed) {
    // Whatever the layout left open in Dear ImGui is closed; what it recorded is dropped.
    ImGui::ErrorCheckEndFrameRecover(nullptr);
    frame.restart();
    ops_.fillRect(RectF::ofSize(float(info.size.x), float(info.size.y)), background);
    requestFrame();
  }
  // The tags learn of a key focus the layout moved in the next frame: it comes at once.
  if (keyTarget() != router_.keyTarget()) requestFrame();
  flush(info, background, result.layoutFailed);
  ImGui::Render();
  editorsThisFrame_.clear();
  fonts_->endFrame();
  textCache_.endFrame();
  // A drop waiting for its data ends in the next frame.
  if (dragDrop_->wantsFrame()) requestFrame();
  platform_.setCursor(dragDrop_->dragging() ? Cursor::Grabbing : router_.cursor());
  if (fonts_->needsRebuild()) requestFrame();  // sizes drawn scaled this frame become exact
  return result;
}

}  // namespace gx
