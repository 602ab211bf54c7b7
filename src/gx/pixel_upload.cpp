#include "gx/pixel_upload.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <type_traits>

namespace gx {

// The buffer and sync entry points: core since OpenGL 3.0 and 3.2, glBufferStorage since 4.4.
// Asked of the context, since the system's GL library need not export them.
struct PixelUpload::Gl {
  PFNGLGENBUFFERSPROC genBuffers = nullptr;
  PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAPROC bufferData = nullptr;
  PFNGLBUFFERSTORAGEPROC bufferStorage = nullptr;
  PFNGLMAPBUFFERRANGEPROC mapBufferRange = nullptr;
  PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
  PFNGLFENCESYNCPROC fenceSync = nullptr;
  PFNGLCLIENTWAITSYNCPROC clientWaitSync = nullptr;
  PFNGLDELETESYNCPROC deleteSync = nullptr;
  PFNGLGETSTRINGIPROC getStringi = nullptr;

  explicit Gl(Loader load) {
    auto get = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(load(name)); };
    get(genBuffers, "glGenBuffers");
    get(deleteBuffers, "glDeleteBuffers");
    get(bindBuffer, "glBindBuffer");
    get(bufferData, "glBufferData");
    get(bufferStorage, "glBufferStorage");
    get(mapBufferRange, "glMapBufferRange");
    get(unmapBuffer, "glUnmapBuffer");
    get(fenceSync, "glFenceSync");
    get(clientWaitSync, "glClientWaitSync");
    get(deleteSync, "glDeleteSync");
    get(getStringi, "glGetStringi");
  }

  bool buffers() const {
    return genBuffers && deleteBuffers && bindBuffer && bufferData && mapBufferRange && unmapBuffer;
  }

  // glBufferStorage and fences, from OpenGL 4.4 or the extension on an older context. A driver may
  // hand out the entry point without supporting it, so the version or extension decides.
  bool persistentMapping() const {
    if (!buffers() || !bufferStorage || !fenceSync || !clientWaitSync || !deleteSync) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 4)) return true;
    if (!getStringi) return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      const auto* name = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, GLuint(i)));
      if (name != nullptr && std::string_view(name) == "GL_ARB_buffer_storage") return true;
    }
    return false;
  }
};

// The persistently mapped ring: bytes [0, kRingBytes) of the buffer, written at `head` onwards;
// each fence covers the bytes of the uploads issued before it since the one before.
struct PixelUpload::Ring {
  struct Fenced {
    size_t begin, end;
    GLsync fence;
  };
  uint8_t* bytes = nullptr;
  size_t head = 0;
  size_t openBegin = 0;  // the stretch written since the last fence: [openBegin, head)
  std::deque<Fenced> fences;
};

namespace {

// How long the ring waits for the GPU to release a stretch before it writes it anyway: a driver
// that never signals must not freeze the window. Uploads issued two stretches ago are done well
// within one frame.
constexpr GLuint64 kFenceWaitNanos = 1'000'000'000;

bool overlaps(size_t aBegin, size_t aEnd, size_t bBegin, size_t bEnd) { return aBegin < bEnd && bBegin < aEnd; }

// Rows [row, row + rows) of rect, tightly packed at to.
void packRows(uint8_t* to, const uint8_t* rgba, int width, const PixelRect& rect, int row, int rows) {
  const size_t rowBytes = size_t(rect.w) * 4;
  for (int i = 0; i < rows; ++i) {
    const uint8_t* from = rgba + (size_t(rect.y + row + i) * size_t(width) + size_t(rect.x)) * 4;
    std::memcpy(to + size_t(i) * rowBytes, from, rowBytes);
  }
}

// Mesa's renderers that draw with the CPU name themselves so.
bool rendersOnTheCpu() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) return false;
  const std::string_view name(renderer);
  return name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos;
}

}  // namespace

const char* uploadPathName(UploadPath path) {
  switch (path) {
    case UploadPath::persistent: return "persistent buffer";
    case UploadPath::streamed: return "streamed buffer";
    case UploadPath::direct: return "direct";
  }
  return "?";
}

PixelUpload::PixelUpload(Loader load) : gl_(std::make_unique<Gl>(load)) {
  start(rendersOnTheCpu() ? UploadPath::direct : UploadPath::persistent);
}

PixelUpload::PixelUpload(Loader load, UploadPath path) : gl_(std::make_unique<Gl>(load)) { start(path); }

void PixelUpload::start(UploadPath best) {
  if (best == UploadPath::persistent && gl_->persistentMapping()) {
    GLuint id = 0;
    gl_->genBuffers(1, &id);
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, id);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    gl_->bufferStorage(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(kRingBytes), nullptr, flags);
    void* mapped = glGetError() == GL_NO_ERROR
                       ? gl_->mapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(kRingBytes), flags)
                       : nullptr;
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (mapped != nullptr) {
      buffer_ = id;
      ring_ = std::make_unique<Ring>();
      ring_->bytes = static_cast<uint8_t*>(mapped);
      path_ = UploadPath::persistent;
      return;
    }
    gl_->deleteBuffers(1, &id);  // the store could not be had: the next way
  }
  if (best != UploadPath::direct && gl_->buffers()) {
    GLuint id = 0;
    gl_->genBuffers(1, &id);
    if (id != 0) {
      buffer_ = id;
      path_ = UploadPath::streamed;
    }
  }
}

PixelUpload::~PixelUpload() {
  if (ring_ != nullptr) {
    for (const Ring::Fenced& f : ring_->fences) gl_->deleteSync(f.fence);
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    gl_->unmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  if (buffer_ != 0) {
    const GLuint id = buffer_;
    gl_->deleteBuffers(1, &id);
  }
}

void PixelUpload::send(const uint8_t* rgba, int width, std::span<const PixelRect> rects) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (path_ == UploadPath::direct) {
    // Each rectangle straight from the image's rows: the driver steps a whole row between lines.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    for (const PixelRect& r : rects) {
      const uint8_t* origin = rgba + (size_t(r.y) * size_t(width) + size_t(r.x)) * 4;
      glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE, origin);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return;
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);  // the buffer holds the rows packed
  if (ring_ != nullptr) releaseFinished();
  gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
  for (const PixelRect& r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    const int bandRows = int(std::max<size_t>(1, kBandBytes / (size_t(r.w) * 4)));
    for (int row = 0; row < r.h; row += bandRows) sendBand(rgba, width, r, row, std::min(bandRows, r.h - row));
  }
  if (ring_ != nullptr) fenceOpenStretch();
  gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void PixelUpload::sendBand(const uint8_t* rgba, int width, const PixelRect& rect, int row, int rows) {
  const size_t bytes = size_t(rect.w) * 4 * size_t(rows);
  size_t offset = 0;
  if (ring_ != nullptr) {
    offset = reserveInRing(bytes);
    packRows(ring_->bytes + offset, rgba, width, rect, row, rows);
  } else {
    // A fresh store each time: the driver keeps the old one until the GPU has read it.
    gl_->bufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    void* mapped =
        gl_->mapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped == nullptr) {
      // No mapping this time: these rows go straight from the image.
      gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
      const uint8_t* origin = rgba + (size_t(rect.y + row) * size_t(width) + size_t(rect.x)) * 4;
      glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y + row, rect.w, rows, GL_RGBA, GL_UNSIGNED_BYTE, origin);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      gl_->bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
      return;
    }
    packRows(static_cast<uint8_t*>(mapped), rgba, width, rect, row, rows);
    gl_->unmapBuffer(GL_PIXEL_UNPACK_BUFFER);
  }
  // With a buffer bound, the last argument is an offset into it.
  glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y + row, rect.w, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                  reinterpret_cast<const void*>(offset));
  // A band's worth gets a fence of its own, so that a ring come round waits for one band, not all.
  if (ring_ != nullptr && ring_->head - ring_->openBegin >= kBandBytes) fenceOpenStretch();
}

size_t PixelUpload::reserveInRing(size_t bytes) {
  Ring& ring = *ring_;
  if (ring.head + bytes > kRingBytes) {
    // The band does not fit before the end: it starts over at the front.
    fenceOpenStretch();
    ring.head = 0;
    ring.openBegin = 0;
  }
  const size_t begin = ring.head, end = begin + bytes;
  // The GPU may still read what earlier uploads left there: wait for those to finish.
  for (auto it = ring.fences.begin(); it != ring.fences.end();) {
    if (!overlaps(begin, end, it->begin, it->end)) {
      ++it;
      continue;
    }
    gl_->clientWaitSync(it->fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNanos);
    gl_->deleteSync(it->fence);
    it = ring.fences.erase(it);
  }
  ring.head = end;
  return begin;
}

void PixelUpload::releaseFinished() {
  // Oldest first: the first fence the GPU has not passed ends the look.
  Ring& ring = *ring_;
  while (!ring.fences.empty()) {
    const GLenum state = gl_->clientWaitSync(ring.fences.front().fence, 0, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
    gl_->deleteSync(ring.fences.front().fence);
    ring.fences.pop_front();
  }
}

void PixelUpload::fenceOpenStretch() {
  Ring& ring = *ring_;
  if (ring.head == ring.openBegin) return;
  ring.fences.push_back({ring.openBegin, ring.head, gl_->fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
  ring.openBegin = ring.head;
}

}  // namespace gx
