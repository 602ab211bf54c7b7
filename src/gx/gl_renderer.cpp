#include "gx/gl_renderer.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

namespace gx {

namespace {
// Textures of images not drawn for this many frames are freed.
constexpr uint64_t kTextureKeepFrames = 120;
}  // namespace

GlRenderer::GlRenderer() { ok_ = ImGui_ImplOpenGL3_Init("#version 150"); }

GlRenderer::~GlRenderer() {
  for (auto& [id, texture] : textures_) glDeleteTextures(1, &texture.id);
  if (ok_) ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::beginFrame() {
  ImGui_ImplOpenGL3_NewFrame();  // creates the shaders and the font texture the first time
  deviceReady_ = true;
}

void GlRenderer::fontAtlasChanged() {
  if (!deviceReady_) return;  // the first beginFrame uploads the atlas
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

ImTextureID GlRenderer::textureFor(const Image& image) {
  Texture& t = textures_[image.id()];
  t.lastUsedFrame = frame_;
  if (t.id == 0) {
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.image = image;
  }
  uint64_t version = image.version();
  if (version != t.version) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    image.read([&](std::span<const uint8_t> rgba, int) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
    t.version = version;
  }
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

void GlRenderer::render(ImDrawData* data) {
  if (data != nullptr) ImGui_ImplOpenGL3_RenderDrawData(data);
}

void GlRenderer::endFrame() {
  ++frame_;
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.lastUsedFrame > kTextureKeepFrames) {
      glDeleteTextures(1, &it->second.id);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace gx
