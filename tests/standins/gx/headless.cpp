/*
 * Drives a window core without a display: the input methods queue events, and the next frame()
 * routes them over the areas recorded by the frame before. Queued events get the manual clock's
 * time and the current modifiers, so neither changes unless the test changes it. Targets are
 * clicked by searching the recorded areas for a point that really reaches them. The counting
 * renderer plays the GPU's part, keeping a copy of each texture's pixels that is updated by upload
 * and dropped when the texture cache lets the texture go.
 */
#include "gx/headless.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace gx {

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options options) : options_(options), core_(*this, nullptr) {
  // The registry is global to the process, so once one harness has added the system fonts, later
  // ones find a face and skip this.
  if (options_.systemFonts && FaceRegistry::global().choose({}) < 0) (void)FaceRegistry::global().addSystemDefaults();
  // A sensible size exists before the first frame.
  core_.fonts().preload({}, options_.metric.spf(14));
  core_.prepareFonts();
}

Harness::~Harness() = default;

FrameResult Harness::frame(const FrameHandler& handler) {
  FrameInfo info{.now = clock_.now(), .size = options_.size, .metric = options_.metric};
  FrameResult result = core_.runFrame(info, handler, options_.background);
  // Ending the frame lets the renderer age its textures; a harness may also run with no renderer
  // at all.
  if (core_.renderer() != nullptr) core_.renderer()->endFrame();
  return result;
}

// At least one frame runs, even with maxFrames at 0. A result equal to maxFrames can mean that the
// window still wanted more.
int Harness::settle(const FrameHandler& handler, int maxFrames) {
  int frames = 0;
  do {
    frame(handler);
    ++frames;
  } while (frames < maxFrames && (core_.wantsFrame() || core_.hasQueuedInput()));
  return frames;
}

// Events queued without advancing the clock in between share one timestamp.
RawEvent Harness::at(RawEvent e) const {
  e.time = clock_.now();
  e.mods = mods_;
  return e;
}

void Harness::move(PointF p) { core_.queue(at({.kind = RawEvent::PointerMove, .pos = p})); }

// The move goes first so that the pointer is already at the point when the button event arrives.
void Harness::press(PointF p, uint8_t button) {
  move(p);
  core_.queue(at({.kind = RawEvent::PointerButton, .pos = p, .button = button, .down = true}));
}

void Harness::release(PointF p, uint8_t button) {
  move(p);
  core_.queue(at({.kind = RawEvent::PointerButton, .pos = p, .button = button, .down = false}));
}

void Harness::click(PointF p, uint8_t button) {
  press(p, button);
  release(p, button);
}

std::optional<PointF> Harness::pointOn(Tag tag) const {
  // Cells across each side of an area searched when its middle is covered.
  constexpr int kGrid = 8;
  const Router& router = core_.router();
  const RectF window = RectF::ofSize(float(options_.size.x), float(options_.size.y));
  // Being drawn there is not enough: the router must list the tag among those it would reach at
  // this point, and the point must lie inside the window.
  const auto reaches = [&](PointF p) {
    if (!window.contains(p)) return false;
    const std::vector<Tag> tags = router.tagsAt(p);
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  };
  const std::vector<HitArea>& areas = router.areas();
  // Topmost first: the area drawn last is the one a person sees.
  for (auto area = areas.rbegin(); area != areas.rend(); ++area) {
    if (area->tag != tag || area->rect.empty()) continue;
    const RectF& r = area->rect;
    const PointF middle{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
    if (reaches(middle)) return middle;
    for (int row = 0; row < kGrid; ++row) {
      for (int column = 0; column < kGrid; ++column) {
        // Tries the centres of an 8 by 8 grid, row by row. For an area 80 wide starting at x = 10,
        // the columns are at 15, 25 and so on up to 85.
        const PointF p{r.min.x + r.w() * (float(column) + 0.5f) / kGrid, r.min.y + r.h() * (float(row) + 0.5f) / kGrid};
        if (reaches(p)) return p;
      }
    }
  }
  return std::nullopt;
}

base::Status Harness::clickOn(Tag tag, uint8_t button) {
  if (std::optional<PointF> p = pointOn(tag)) {
    click(*p, button);
    return base::ok();
  }
  const std::vector<HitArea>& areas = core_.lastAreas();
  // Decides which of the two errors fits: the tag was never drawn with a non-empty area, or it was
  // drawn but no point reached it.
  const bool drawn = std::any_of(areas.begin(), areas.end(), [&](const HitArea& a) { return a.tag == tag && !a.rect.empty(); });
  if (!drawn) return base::fail("harness: the last frame drew no area for that target, so nobody can click it");
  return base::fail("harness: that target lies under other targets wherever it is drawn, so nobody can click it");
}

void Harness::scroll(PointF p, PointF pixels) {
  move(p);
  core_.queue(at({.kind = RawEvent::PointerScroll, .pos = p, .scroll = pixels}));
}

void Harness::leaveWindow() { core_.queue(at({.kind = RawEvent::PointerLeftWindow})); }

namespace {
// Other keys give 0, which leaves the mask unchanged both when it is added and when it is removed.
uint8_t modifierBit(Key key) {
  switch (key) {
    case Key::LeftShift: case Key::RightShift: return kModShift;
    case Key::LeftControl: case Key::RightControl: return kModCtrl;
    case Key::LeftAlt: case Key::RightAlt: return kModAlt;
    case Key::LeftSuper: case Key::RightSuper: return kModSuper;
    default: return 0;
  }
}
}  // namespace

void Harness::keyDown(Key key, uint8_t mods) {
  // The mask stays in force for later events: after keyDown(LeftShift), a click carries kModShift
  // until another key call changes it.
  mods_ = uint8_t(mods | modifierBit(key));
  RawEvent e = at({.kind = RawEvent::KeyChange, .down = true, .key = key});
  core_.queue(e);
}

void Harness::keyUp(Key key, uint8_t mods) {
  // The bit is cleared before the event is built, so the release of a modifier no longer reports
  // that modifier.
  mods_ = uint8_t(mods & ~modifierBit(key));
  core_.queue(at({.kind = RawEvent::KeyChange, .down = false, .key = key}));
}

void Harness::key(Key key, uint8_t mods) {
  keyDown(key, mods);
  keyUp(key, mods);
  // Clears every modifier, including one held by an earlier keyDown().
  mods_ = 0;
}

// Decodes the text and queues one event per code point, not per byte. The bytes C3 A9 give 3 << 6
// | 0x29 = 0xE9, a single event for "é". The text should be well-formed UTF-8, as continuation
// bytes are masked but not checked.
void Harness::type(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < utf8.size()) {
      cp = char32_t(c & 0x07) << 18 | char32_t(utf8[i + 1] & 0x3F) << 12 | char32_t(utf8[i + 2] & 0x3F) << 6 | char32_t(utf8[i + 3] & 0x3F);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = char32_t(c & 0x0F) << 12 | char32_t(utf8[i + 1] & 0x3F) << 6 | char32_t(utf8[i + 2] & 0x3F);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = char32_t(c & 0x1F) << 6 | char32_t(utf8[i + 1] & 0x3F);
      n = 2;
    }
    core_.queue(at({.kind = RawEvent::Text, .ch = cp}));
    i += n;
  }
}

void Harness::loseFocus() { core_.queue(at({.kind = RawEvent::FocusChange, .down = false})); }
void Harness::gainFocus() { core_.queue(at({.kind = RawEvent::FocusChange, .down = true})); }

ImDrawData* Harness::drawData() const {
  // Dear ImGui keeps one current context globally, so the caller's is put back after reading from
  // this harness's own.
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(core_.imgui());
  ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(saved);
  return data;
}

int Harness::vertexCount() const {
  // There is no draw data until a frame has been rendered.
  ImDrawData* data = drawData();
  return data == nullptr ? 0 : data->TotalVtxCount;
}

ImTextureID CountingRenderer::textureFor(const Image& image) {
  TextureCache::Entry& entry = cache_.use(image, frame_);
  // 0 means that no texture has been assigned yet, which is why numbering starts at 1.
  if (entry.texture == 0) entry.texture = nextTexture_++;
  const TextureCache::Upload upload = TextureCache::planUpload(entry, image);
  if (upload.needed) {
    // Recording the version keeps an unchanged image from being uploaded again the next time it is
    // drawn.
    entry.version = upload.version;
    ++uploads;
    lastUploadWhole = upload.whole;
    lastUploadRects = upload.rects;
    image.read([&](std::span<const uint8_t> rgba, int stride) {
      base::PageBuffer& copy = pixels_[entry.texture];
      // A size change needs a new buffer. The old one is released first, so the two are not held
      // together.
      if (copy.size() != rgba.size()) {
        copy = base::PageBuffer();
        if (auto made = base::PageBuffer::zeroed(rgba.size())) copy = std::move(*made);
      }
      // Still unequal means that the allocation failed: no pixels are copied and no bytes counted,
      // though the upload itself already was.
      if (copy.size() != rgba.size()) return;
      if (upload.whole) {
        std::memcpy(copy.data(), rgba.data(), rgba.size());
        uploadedBytes += int64_t(rgba.size());
        return;
      }
      for (const PixelRect& r : upload.rects) {
        const size_t bytes = size_t(r.w) * 4;
        for (int row = 0; row < r.h; ++row) {
          // Both buffers share one layout, so the same offset serves source and copy. With a
          // stride of 40, a rectangle at x 2, y 1 that is 3 wide and 2 high copies 12 bytes at
          // offsets 48 and 88; the bytes beside it stay as they were.
          const size_t offset = size_t(r.y + row) * size_t(stride) + size_t(r.x) * 4;
          std::memcpy(copy.data() + offset, rgba.data() + offset, bytes);
        }
        uploadedBytes += int64_t(bytes) * r.h;
      }
    });
  }
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(entry.texture));
}

// The pointer leads into the renderer's own copy, so it is good only until that copy is replaced
// or its texture dropped.
const uint8_t* CountingRenderer::texturePixels(const Image& image) const {
  const TextureCache::Entry* entry = cache_.find(image);
  if (entry == nullptr) return nullptr;
  auto it = pixels_.find(entry->texture);
  return it == pixels_.end() || it->second.empty() ? nullptr : it->second.data();
}

void CountingRenderer::endFrame() {
  ++frame_;
  // Erases the copies of the textures the cache has just given up, so that both hold the same set.
  for (uint64_t texture : cache_.endFrame(frame_)) pixels_.erase(texture);
}

}  // namespace gx
