// PixelUpload on a real OpenGL context (Mesa under Xvfb in CI): every way of sending pixels leaves
// the texture holding exactly the image's pixels, through rectangles of every kind, bands of a
// large picture and a ring that comes round many times.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gx/pixel_upload.h"

namespace gx {
namespace {

// A hidden window whose OpenGL 3.3 core context is current, as the viewer's windows ask.
class GlContext {
 public:
  GlContext() {
    if (glfwInit() != GLFW_TRUE) return;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(64, 64, "pixel upload", nullptr, nullptr);
    if (window_ != nullptr) glfwMakeContextCurrent(window_);
  }
  ~GlContext() {
    if (window_ != nullptr) glfwDestroyWindow(window_);
    glfwTerminate();
  }
  bool ok() const { return window_ != nullptr; }
  // The context's version as major × 10 + minor.
  static int version() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major * 10 + minor;
  }

 private:
  GLFWwindow* window_ = nullptr;
};

void* load(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

// A picture whose every pixel differs from its neighbours and from the same pixel of another
// `generation`, so that a rectangle sent to the wrong place or from the wrong row shows.
std::vector<uint8_t> picture(int width, int height, int generation) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(x * 7 + generation * 31);
      p[1] = uint8_t(y * 13 + generation * 17);
      p[2] = uint8_t((x ^ y) + generation * 5);
      p[3] = uint8_t(255 - generation);
    }
  }
  return rgba;
}

// A texture of width × height holding rgba.
GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return texture;
}

std::vector<uint8_t> readTexture(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

// `want` with rects copied in from `from` (both width wide).
void apply(std::vector<uint8_t>& want, const std::vector<uint8_t>& from, int width, const std::vector<PixelRect>& rects) {
  for (const PixelRect& r : rects) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      const size_t at = (size_t(y) * size_t(width) + size_t(r.x)) * 4;
      std::memcpy(&want[at], &from[at], size_t(r.w) * 4);
    }
  }
}

// Names the first pixel where the texture differs from what it should hold.
::testing::AssertionResult samePixels(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width) {
  for (size_t i = 0; i < want.size(); i += 4) {
    if (std::memcmp(&got[i], &want[i], 4) != 0) {
      const size_t pixel = i / 4;
      return ::testing::AssertionFailure() << "pixel (" << pixel % size_t(width) << ", " << pixel / size_t(width)
                                           << ") differs";
    }
  }
  return ::testing::AssertionSuccess();
}

const UploadPath kPaths[] = {UploadPath::persistent, UploadPath::streamed, UploadPath::direct};

TEST(PixelUploadTest, TheBestPathTheContextOffersIsTaken) {
  GlContext gl;
  if (!gl.ok()) GTEST_SKIP() << "no OpenGL 3.3 context (run under scripts/xvfb-test)";
  // Every OpenGL 3 context has pixel buffers; a mapping kept for good needs 4.4 (Mesa has it).
  const UploadPath persistentOr = GlContext::version() >= 44 ? UploadPath::persistent : UploadPath::streamed;
  const struct {
    UploadPath asked, taken;
  } cases[] = {{UploadPath::persistent, persistentOr},
               {UploadPath::streamed, UploadPath::streamed},
               {UploadPath::direct, UploadPath::direct}};
  for (const auto& c : cases) {
    PixelUpload upload(load, c.asked);
    EXPECT_EQ(upload.path(), c.taken) << "asked " << uploadPathName(c.asked) << ", took " << uploadPathName(upload.path());
  }
  // A context without the buffer entry points sends straight from the image.
  PixelUpload none([](const char*) -> void* { return nullptr; }, UploadPath::persistent);
  EXPECT_EQ(none.path(), UploadPath::direct);
}

TEST(PixelUploadTest, ARendererThatDrawsOnTheCpuTakesPixelsStraightFromTheImage) {
  GlContext gl;
  if (!gl.ok()) GTEST_SKIP() << "no OpenGL 3.3 context (run under scripts/xvfb-test)";
  // Under Xvfb Mesa draws with llvmpipe (softpipe without LLVM): a buffer would only add a copy.
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_TRUE(renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos)
      << renderer;
  EXPECT_EQ(PixelUpload(load).path(), UploadPath::direct);
}

TEST(PixelUploadTest, RectanglesLandWhereTheyBelongOnEveryPath) {
  GlContext gl;
  if (!gl.ok()) GTEST_SKIP() << "no OpenGL 3.3 context (run under scripts/xvfb-test)";
  // An odd width: rows of the image are not a multiple of anything the driver likes.
  constexpr int kW = 333, kH = 201;
  const std::vector<std::vector<PixelRect>> batches = {
      {{0, 0, 64, 64}},                                      // one tile at the corner
      {{269, 137, 64, 64}, {0, 200, kW, 1}, {332, 0, 1, kH}}, // the far corner, the last row and column
      {{10, 10, 1, 1}, {100, 50, 3, 90}, {40, 120, 200, 7}},  // a pixel, a tall strip, a wide one
      {{0, 0, kW, kH}},                                       // the whole picture
  };
  for (UploadPath path : kPaths) {
    PixelUpload upload(load, path);
    std::vector<uint8_t> want = picture(kW, kH, 0);
    const GLuint texture = makeTexture(kW, kH, want);
    int generation = 1;
    for (const auto& rects : batches) {
      const std::vector<uint8_t> next = picture(kW, kH, generation++);
      upload.send(next.data(), kW, rects);
      apply(want, next, kW, rects);
      ASSERT_TRUE(samePixels(readTexture(kW, kH), want, kW)) << uploadPathName(upload.path()) << ", batch " << generation - 1;
    }
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << uploadPathName(upload.path());
  }
}

TEST(PixelUploadTest, ALargePictureGoesInBandsAndTheRingComesRound) {
  GlContext gl;
  if (!gl.ok()) GTEST_SKIP() << "no OpenGL 3.3 context (run under scripts/xvfb-test)";
  // Larger than the whole ring: within one picture the ring fills, comes round and waits for the
  // fences of its first bands before it writes over them.
  constexpr int kW = 2101, kH = 2100;
  static_assert(size_t(kW) * kH * 4 > PixelUpload::kRingBytes);
  for (UploadPath path : {UploadPath::persistent, UploadPath::streamed}) {
    PixelUpload upload(load, path);
    const GLuint texture = makeTexture(kW, kH, picture(kW, kH, 0));
    const PixelRect whole{0, 0, kW, kH};
    for (int generation = 1; generation <= 4; ++generation) {
      const std::vector<uint8_t> next = picture(kW, kH, generation);
      upload.send(next.data(), kW, std::span(&whole, 1));
      // Read back only now and then: reading waits for the GPU, which would hide a ring that
      // overwrites bytes still being read.
      if (generation % 2 == 0) {
        ASSERT_TRUE(samePixels(readTexture(kW, kH), next, kW)) << uploadPathName(upload.path()) << ", picture " << generation;
      }
    }
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << uploadPathName(upload.path());
  }
}

}  // namespace
}  // namespace gx
