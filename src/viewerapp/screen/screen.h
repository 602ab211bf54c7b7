// screen: the remote framebuffer of one session (field `scr` of the session object). The link's
// receive task hands it every video payload (onFrame): JPEG tiles are drawn into it at their
// place, H.264 pictures replace it whole. The window takes a paint operation for the current
// picture once per frame (imageOp).
//
// Double-buffered: the receive task writes the back buffer `buf`; the window task copies it into
// the painted snapshot `snap` only when it changed, so the image the window paints is never
// written while in use. Sizes from the peer are capped at kMaxScreenSide (16384) per side before
// anything is allocated: a size or configuration outside 1..16384, a JPEG tile whose extent
// leaves 16384 × 16384 and a decoded picture larger than that are dropped.
//
// Memory: the picture holds the back buffer and the snapshot of the current size and nothing
// else; a change of size frees both old ones at once (the snapshot lives on only while a paint
// operation the window still holds refers to it), and large buffers give their pages back to the
// system when freed. Until something is painted into it a framebuffer is blank: its pages are
// never touched, the snapshot is not copied and the paint operation says so, so the window
// uploads nothing for it.
//
// Threads: onFrame on the receive task; imageOp, size and codecName on the window task; reset on
// whichever task connects, disconnects or hands the session over.
// Locks, in this order: decodeMu_ is held for the whole of one payload's work and by reset, so
// decoding (JPEG and H.264, outside mu_) never overlaps the closing of the decoder and reset
// waits for a decode and its copy into `buf`; the window task never takes it. mu_ guards every
// field below it and is held only for field updates and pixel copies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "openh264/rgba_image.h"
#include "viewerapp/screen/jpeg_tile.h"
#include "viewerapp/screen/video_decoder.h"

namespace viewerapp {

// The largest framebuffer side the peer can ask for: 16384, lower in the fuzz build so that its
// inputs stay fast.
inline constexpr int64_t kMaxScreenSide = base::build::kMaxScreenSide;

// A paint operation for the toolkit: the snapshot to paint, kept alive for as long as the
// toolkit holds the operation (also after a reset), and an id that changes whenever the
// picture did, so the toolkit uploads it again. Read it on the window task only: the snapshot
// is rewritten in place by a later imageOp when the size stays the same. `blank`: nothing has
// been painted yet, every byte of the snapshot is 0 (transparent black), so there is nothing to
// upload or draw.
struct paintOp {
  std::shared_ptr<const openh264::RgbaImage> image;
  uint64_t id = 0;
  bool blank = false;

  bool operator==(const paintOp& other) const {
    return image == other.image && id == other.id && blank == other.blank;
  }
};

struct imageOpResult {
  paintOp op;
  int64_t w = 0;
  int64_t h = 0;
  bool ok = false;
};

struct screenSize {
  int64_t w = 0;
  int64_t h = 0;
  bool ok = false;
};

class screen {
 public:
  // The H.264 decoder of each stream comes from OpenH264.
  screen();
  explicit screen(videoDecoderFactory makeDecoder);
  ~screen();
  screen(const screen&) = delete;
  screen& operator=(const screen&) = delete;

  // Parses one channel-1 payload and applies it. Receive task only.
  void onFrame(std::span<const uint8_t> payload);

  // The operation that paints the current picture and the framebuffer size; ok false (and a
  // zero operation, 0 × 0) while there is no framebuffer. The same operation comes back while
  // nothing changed.
  imageOpResult imageOp();
  screenSize size();
  // "JPEG" or "H.264": the codec that last painted the framebuffer; empty until then.
  std::string codecName();

  // Forgets the picture and the stream: no framebuffer, no decoder (closed once), no
  // configuration. Waits for a decode in progress.
  void reset();

 private:
  using Bytes = std::vector<uint8_t>;

  void resize(int64_t width, int64_t height);
  void blit(int64_t x, int64_t y, const openh264::RgbaImage& tile);
  void onVideoConfig(std::span<const uint8_t> config, int64_t width, int64_t height);
  void onVideoFrame(std::span<const uint8_t> data, bool key);
  void blitFull(const openh264::RgbaImage& picture);
  void onJpegTile(int64_t x, int64_t y, std::span<const uint8_t> jpeg);
  // A new, blank back buffer of another size; the old buffer and snapshot go at once. Under mu_.
  bool replaceBufferLocked(int64_t width, int64_t height);

  const videoDecoderFactory makeDecoder_;

  std::mutex decodeMu_;
  jpegTileDecoder jpeg_;           // guarded by decodeMu_
  bool oversizeLogged_ = false;    // guarded by decodeMu_; one log line per stream

  std::mutex mu_;
  std::unique_ptr<openh264::RgbaImage> buf;    // back buffer; the receive task draws here
  std::shared_ptr<openh264::RgbaImage> snap;   // painted snapshot, written by the window task
  int64_t w = 0;
  int64_t h = 0;
  bool bufBlank = false;                       // nothing painted into buf since it was made
  bool snapBlank = false;                      // snap holds only zero bytes
  bool dirty = false;
  paintOp op;
  bool hasOp = false;
  uint64_t nextOpId_ = 1;
  std::unique_ptr<videoDecoder> dec;           // used outside mu_, under decodeMu_
  std::shared_ptr<const Bytes> vconfig;
  std::string codec;
};

}  // namespace viewerapp
