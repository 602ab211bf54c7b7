// PixelUpload: changed pixels of an image into its texture through a pixel buffer object, so that
// glTexSubImage2D takes them from memory the driver owns and moves them to the GPU in its own time,
// instead of copying them out of our image before it returns. Three ways, the best the context has:
//   - persistent: one buffer mapped for good (glBufferStorage, OpenGL 4.4 or ARB_buffer_storage),
//     used as a ring; a fence after each stretch of uploads tells when its bytes may be written again;
//   - streamed: per band of rows a fresh buffer store (glBufferData with no data, so the driver
//     never waits for the GPU to finish with the last one), mapped, filled and unmapped;
//   - direct: glTexSubImage2D from the image itself, where no buffer can be had, and on a renderer
//     that draws on the CPU (Mesa's llvmpipe and softpipe): there the texture lies in main memory,
//     no GPU copies for us, and a buffer would only add a copy (the gl_upload benchmark shows it).
// Rows are packed tightly into the buffer; a rectangle larger than kBandBytes goes in bands of
// whole rows, so the ring stays small whatever the picture's size.
//
//   PixelUpload upload(loadGlFunction);        // with the context current
//   glBindTexture(GL_TEXTURE_2D, texture);
//   upload.send(rgba, width, rects);           // into the bound texture
//
// Thread: the one whose GL context is current, for every call and for the destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "gx/image.h"

namespace gx {

enum class UploadPath { persistent, streamed, direct };
const char* uploadPathName(UploadPath path);

class PixelUpload {
 public:
  // A GL function's address by name (glfwGetProcAddress); null when the context lacks it.
  using Loader = void* (*)(const char* name);

  // The most bytes one glTexSubImage2D takes from the buffer, and the ring's size.
  static constexpr size_t kBandBytes = size_t{4} << 20;
  static constexpr size_t kRingBytes = 4 * kBandBytes;

  // Takes the path that suits the current context best.
  explicit PixelUpload(Loader load);
  // Takes `path` where the context has it, else the next one down the list above (tests and
  // benchmarks try each, whatever the renderer).
  PixelUpload(Loader load, UploadPath path);
  ~PixelUpload();
  PixelUpload(const PixelUpload&) = delete;
  PixelUpload& operator=(const PixelUpload&) = delete;

  UploadPath path() const { return path_; }

  // Sends `rects` of an image `width` pixels wide whose RGBA rows lie width × 4 bytes apart from
  // rgba into the texture bound to GL_TEXTURE_2D, at the same places. Each rectangle lies inside
  // the image and the texture.
  void send(const uint8_t* rgba, int width, std::span<const PixelRect> rects);

 private:
  struct Gl;
  struct Ring;

  void start(UploadPath best);

  // One band: rows [row, row + rows) of rect, from rgba, through the path's buffer.
  void sendBand(const uint8_t* rgba, int width, const PixelRect& rect, int row, int rows);
  // Where a band of `bytes` goes in the ring, once the GPU is done with what lay there.
  size_t reserveInRing(size_t bytes);
  // Fences the uploads since the last fence.
  void fenceOpenStretch();
  // Lets go of the fences the GPU has passed.
  void releaseFinished();

  std::unique_ptr<Gl> gl_;
  std::unique_ptr<Ring> ring_;
  UploadPath path_ = UploadPath::direct;
  unsigned buffer_ = 0;  // GLuint; 0 on the direct path
};

}  // namespace gx
