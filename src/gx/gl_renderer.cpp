#include "gx/gl_renderer.h"

#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

namespace gx {

GlRenderer::GlRenderer() { ok_ = ImGui_ImplOpenGL3_Init("#version 150"); }

namespace {

void deleteTexture(uint64_t texture) {
  const auto id = static_cast<GLuint>(texture);
  glDeleteTextures(1, &id);
}

}  // namespace

GlRenderer::~GlRenderer() {
  for (uint64_t texture : textures_.takeAll()) deleteTexture(texture);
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
  TextureCache::Entry& t = textures_.use(image, frame_);
  if (t.texture == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.texture = id;
  }
  uint64_t version = image.version();
  if (version != t.version) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    image.read([&](std::span<const uint8_t> rgba, int) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
    t.version = version;
  }
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.texture));
}

void GlRenderer::render(ImDrawData* data) {
  if (data != nullptr) ImGui_ImplOpenGL3_RenderDrawData(data);
}

void GlRenderer::endFrame() {
  ++frame_;
  for (uint64_t texture : textures_.endFrame(frame_)) deleteTexture(texture);
}

}  // namespace gx
