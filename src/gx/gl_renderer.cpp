#include "gx/gl_renderer.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "gx/memory_report.h"

namespace gx {

GlRenderer::GlRenderer()
    : pixels_(std::make_unique<PixelUpload>(
          [](const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); })) {
  ok_ = ImGui_ImplOpenGL3_Init("#version 150");
}

namespace {

// Core in OpenGL 3.3; named here for headers that stop at an older version.
constexpr GLenum kR8 = 0x8229;
constexpr GLenum kRed = 0x1903;
constexpr GLenum kTextureSwizzleRgba = 0x8E46;

void deleteTexture(uint64_t texture) {
  const auto id = static_cast<GLuint>(texture);
  glDeleteTextures(1, &id);
}

}  // namespace

GlRenderer::~GlRenderer() {
  pixels_.reset();
  for (uint64_t texture : textures_.takeAll()) deleteTexture(texture);
  if (fontTexture_ != 0) deleteTexture(fontTexture_);
  if (ok_) ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::beginFrame() {
  if (!deviceReady_) {
    ImGui_ImplOpenGL3_NewFrame();  // creates the shaders, and a four-channel font texture we replace
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    deviceReady_ = true;
    uploadFontAtlas();
  }
  ImGui_ImplOpenGL3_NewFrame();
}

void GlRenderer::fontAtlasChanged() {
  if (!deviceReady_) return;  // the first beginFrame uploads the atlas
  uploadFontAtlas();
}

void GlRenderer::uploadFontAtlas() {
  // The glyphs are coverage only: one channel, read back as white with that alpha, is a quarter
  // of the four-channel texture Dear ImGui's backend makes. The atlas's own pixels are let go
  // once they are on the GPU side; the next rebuild renders them again.
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  if (fontTexture_ == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    fontTexture_ = id;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(fontTexture_));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GLint(kRed)};
  glTexParameteriv(GL_TEXTURE_2D, kTextureSwizzleRgba, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(kR8), width, height, 0, kRed, GL_UNSIGNED_BYTE, pixels);
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_)));
  reportFontAtlas(*atlas, width, height, size_t(width) * size_t(height));
  atlas->ClearTexData();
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
  const TextureCache::Upload upload = TextureCache::planUpload(t, image);
  if (upload.needed) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const bool first = t.version == 0;
    image.read([&](std::span<const uint8_t> rgba, int) {
      const int width = image.width(), height = image.height();
      if (first) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      } else if (upload.whole) {
        // The texture keeps its storage (an image never changes size): only the pixels go.
        const PixelRect whole{0, 0, width, height};
        pixels_->send(rgba.data(), width, std::span(&whole, 1));
      } else {
        pixels_->send(rgba.data(), width, upload.rects);
      }
    });
    t.version = upload.version;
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
