// The OpenGL 3 side of one window: Dear ImGui's OpenGL 3 backend for its draw lists, the font
// atlas as a one-channel texture (the atlas's CPU pixels freed once uploaded), and one texture per
// gx::Image the window drew lately, kept and freed by the rules of TextureCache. A texture is made
// with its image's first upload (glTexImage2D); later changes go into the same storage
// (glTexSubImage2D through a pixel buffer: PixelUpload), only the rectangles that changed when the
// image knows them. Internal to window_glfw.
//
// Thread: the UI thread, with the window's GL context and ImGui context current.
#pragma once

#include <cstdint>
#include <memory>

#include "gx/core.h"
#include "gx/pixel_upload.h"
#include "gx/texture_cache.h"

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
  void uploadFontAtlas();

  bool ok_ = false;
  uint64_t fontTexture_ = 0;
  bool deviceReady_ = false;
  uint64_t frame_ = 0;
  TextureCache textures_;
  std::unique_ptr<PixelUpload> pixels_;
};

}  // namespace gx
