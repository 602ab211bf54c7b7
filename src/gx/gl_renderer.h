// The OpenGL 3 side of one window: Dear ImGui's OpenGL 3 backend for its draw lists and font
// atlas texture, and one texture per gx::Image the window drew lately. Internal to window_glfw.
//
// Thread: the UI thread, with the window's GL context and ImGui context current.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "gx/core.h"

struct ImDrawData;

namespace gx {

class GlRenderer final : public Renderer {
 public:
  GlRenderer();
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  bool ok() const { return ok_; }
  void beginFrame() override;
  void fontAtlasChanged() override;
  ImTextureID textureFor(const Image& image) override;
  void endFrame() override;
  void render(ImDrawData* data);

 private:
  struct Texture {
    unsigned id = 0;
    uint64_t version = 0;
    uint64_t lastUsedFrame = 0;
    Image image;  // keeps the pixels while the texture may be drawn
  };
  bool ok_ = false;
  bool deviceReady_ = false;
  uint64_t frame_ = 0;
  std::unordered_map<const void*, Texture> textures_;
};

}  // namespace gx
