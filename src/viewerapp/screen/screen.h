// viewerapp/screen: one session's remote picture — JPEG tiles and H.264 pictures, damage, the
// cursor — and the input the window sends back.
//
// screen: the remote framebuffer of one session (field `scr` of the session object). The link's
// receive task hands it every video payload (onFrame): JPEG tiles are drawn into it at their
// place, H.264 pictures replace it whole. The window takes a paint operation for the current
// picture once per frame (imageOp), with the rectangles that changed since the one before, so
// that it uploads only those.
//
// Double-buffered: the receive task writes the back store `buf`; the painted snapshot `snap` is
// what the window paints, never written while in use. imageOp hands over what changed since the
// last hand-over (`changed_`, a damageRegion): it copies those rectangles from buf into snap, or,
// when most of the picture changed, swaps the two outright and notes every cell of the new back
// store as lagging (`lagging_`); a later write brings back from snap the lagging cells it touches
// in part, a copied rectangle those it holds, and the next swap the rest. An H.264 picture is
// converted straight into buf; a JPEG tile wholly inside the framebuffer, over cells that have not
// changed since the last hand-over (`changedCells_`), is decoded straight into buf, and a tile
// that fails there is undone from snap (which holds the same pixels there); any other tile is
// decoded aside and copied in. Sizes from the peer are capped at kMaxScreenSide (16384) per side
// before anything is allocated: a size or configuration outside 1..16384, a JPEG tile whose
// extent leaves 16384 × 16384 (read from its header, before any pixel memory) and a decoded
// picture larger than that are dropped.
//
// Memory: the picture holds the back store and the snapshot of the current size and nothing
// else; a change of size frees both old ones at once (a snapshot lives on only while a paint
// operation the window still holds refers to it), and large buffers give their pages back to the
// system when freed. Until something is painted into it a framebuffer is blank: its pages are
// never touched, the snapshot is not copied and the paint operation says so, so the window
// uploads nothing for it.
//
// Threads: onFrame on the receive task; imageOp, size and codecName on the window task; reset on
// whichever task connects, disconnects or hands the session over.
// Locks, in this order: decodeMu_, then mu_. decodeMu_ is held for the whole of one payload's work
// and by reset, so decoding (JPEG and H.264, outside mu_) never overlaps the closing of the
// decoder and reset waits for a decode and its writing into buf; the window task never takes it.
// mu_ guards every field below it and is held only for field updates and pixel copies, never
// across decoding, so the window never waits for a decode.
// Writing outside mu_: the receive task decodes into buf outside mu_ only under a write lease
// (`writing_`, `writeRect_`, set and cleared under mu_). While a lease is out the receive task
// alone writes writeRect_ of buf, and it may read writeRect_ of snap (to undo a failed tile);
// imageOp then does not swap, copies no changed rectangle that meets writeRect_ (it keeps those
// for the next hand-over and tells the window to come back: `more`), and so writes snap only
// outside writeRect_; it writes buf only in lagging cells (brought back before a copy), and the
// lease took every cell that writeRect_ touches out of lagging_. A tile goes straight in only
// while snap has buf's size, and imageOp makes a new snap only when it has not; buf is replaced
// only by the receive task itself (a new size) or by reset, which waits for decodeMu_: the
// lease's pointers stay valid. Every other pixel access of the receive task is under mu_.
// Reading the snapshot outside mu_: the window reads the operation's snapshot (the texture
// upload) on the window task, between the imageOp that handed it over and the next imageOp. Only
// imageOp, on that same task, writes snap or swaps it back to the receive task, and the receive
// task takes mu_ before it writes what a swap gave it, so no write meets that read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "openh264/rgba_image.h"
#include "viewerapp/screen/damage.h"
#include "viewerapp/screen/jpeg_tile.h"
#include "viewerapp/screen/video_decoder.h"

namespace viewerapp {

// The largest framebuffer side the peer can ask for: 16384, lower in the fuzz build so that its
// inputs stay fast.
inline constexpr int64_t kMaxScreenSide = base::build::kMaxScreenSide;

// A paint operation for the toolkit: the snapshot to paint, kept alive for as long as the
// toolkit holds the operation (also after a reset), and an id that changes whenever the
// picture did, so the toolkit uploads it again. Read it on the window task only, and only until
// the next imageOp: a later imageOp rewrites the snapshot in place or hands it back to the
// receive task as its back store. `blank`: nothing has been painted yet, every byte of the
// snapshot is 0 (transparent black), so there is nothing to upload or draw.
//
// What changed since the operation with id `since` (0 when there was none): the whole picture
// (`whole`), or only the rectangles in `changed`. A texture that holds `since`'s picture needs
// those rectangles alone; any other needs the whole picture.
struct paintOp {
  std::shared_ptr<const openh264::RgbaImage> image;
  uint64_t id = 0;
  bool blank = false;
  uint64_t since = 0;
  bool whole = true;
  std::vector<pictureRect> changed;

  bool operator==(const paintOp& other) const {
    return image == other.image && id == other.id && blank == other.blank;
  }
};

// `more`: changes that were being written during the call wait for the next imageOp; the window
// asks for another frame.
struct imageOpResult {
  paintOp op;
  int64_t w = 0;
  int64_t h = 0;
  bool ok = false;
  bool more = false;
};

struct screenSize {
  int64_t w = 0;
  int64_t h = 0;
  bool ok = false;
};

// How the framebuffer's work went since it was made, for tests and benchmarks.
struct screenCounters {
  uint64_t tilesInPlace = 0;     // JPEG tiles decoded straight into the back store
  uint64_t tilesAside = 0;       // JPEG tiles decoded aside and copied in
  uint64_t picturesInPlace = 0;  // H.264 pictures converted straight into the back store
  uint64_t swaps = 0;            // hand-overs that swapped the back store and the snapshot
  uint64_t copies = 0;           // hand-overs that copied the changed rectangles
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
  screenCounters counters();

  // Forgets the picture and the stream: no framebuffer, no decoder (closed once), no
  // configuration. Waits for a decode in progress.
  void reset();

 private:
  using Bytes = std::vector<uint8_t>;
  using Image = openh264::RgbaImage;

  void resize(int64_t width, int64_t height);
  void blit(int64_t x, int64_t y, const tilePixels& tile);
  void onVideoConfig(std::span<const uint8_t> config, int64_t width, int64_t height);
  void onVideoFrame(std::span<const uint8_t> data, bool key);
  void onJpegTile(int64_t x, int64_t y, std::span<const uint8_t> jpeg);
  // A new, blank back store of another size; the old store and snapshot go at once. Under mu_.
  bool replaceBufferLocked(int64_t width, int64_t height);
  // Makes `rect` (inside buf) ready for the receive task to write: the lagging cells it touches in
  // part come back from snap, and the lease is out. Returns buf's pixel at the rectangle's corner.
  // Under mu_; endWriteLocked ends the lease, with the rectangle changed when `wrote`.
  uint8_t* beginWriteLocked(const pictureRect& rect);
  void endWriteLocked(bool wrote);
  // The hand-over: what changed since the last one goes into snap, and op becomes a new operation.
  // Under mu_; false when there is no snapshot (memory ran out).
  bool handOverLocked();

  const videoDecoderFactory makeDecoder_;

  std::mutex decodeMu_;
  jpegTileDecoder jpeg_;           // guarded by decodeMu_
  bool oversizeLogged_ = false;    // guarded by decodeMu_; one log line per stream

  std::mutex mu_;
  std::shared_ptr<Image> buf;      // back store; the receive task draws here
  std::shared_ptr<Image> snap;     // painted snapshot
  int64_t w = 0;
  int64_t h = 0;
  bool bufBlank = false;           // buf holds only zero bytes (nothing painted since it was made)
  bool snapBlank = false;          // snap holds only zero bytes
  damageRegion changed_;           // where buf differs from snap: what the next hand-over gives
  cellSet changedCells_;           // cells changed_ touched: a tile goes straight in only on none
  cellSet lagging_;                // cells of buf older than snap's (after a swap)
  bool writing_ = false;           // a write lease is out: the receive task writes writeRect_ of buf
  pictureRect writeRect_;
  paintOp op;
  bool hasOp = false;
  uint64_t nextOpId_ = 1;
  screenCounters counters_;
  std::unique_ptr<videoDecoder> dec;           // used outside mu_, under decodeMu_
  std::shared_ptr<const Bytes> vconfig;
  std::string codec;
};

}  // namespace viewerapp
