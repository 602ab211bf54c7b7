#include "viewerapp/screen/screen.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "base/stdlog.h"
#include "viewerapp/screen/video_payload.h"

namespace viewerapp {

namespace {

bool sideInRange(int64_t side) { return side >= 1 && side <= kMaxScreenSide; }

std::shared_ptr<openh264::RgbaImage> newImage(int64_t width, int64_t height) {
  auto image = openh264::RgbaImage::make(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!image) return nullptr;
  return std::make_shared<openh264::RgbaImage>(std::move(*image));
}

// Copies rect.w × rect.h pixels, each side starting at its corner pixel with rows its own
// stride apart.
void copyRows(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, const pictureRect& rect) {
  const size_t bytes = static_cast<size_t>(rect.w) * 4;
  for (int32_t row = 0; row < rect.h; ++row) {
    std::memcpy(to + static_cast<size_t>(row) * toStride, from + static_cast<size_t>(row) * fromStride, bytes);
  }
}

// The same rectangle of two pictures of one size.
void copyRect(openh264::RgbaImage& to, const openh264::RgbaImage& from, const pictureRect& rect) {
  const size_t offset = static_cast<size_t>(rect.x) * 4;
  copyRows(to.row(rect.y) + offset, to.stride(), from.row(rect.y) + offset, from.stride(), rect);
}

}  // namespace

screen::screen() : screen(openH264DecoderFactory()) {}

screen::screen(videoDecoderFactory makeDecoder) : makeDecoder_(std::move(makeDecoder)) {}

screen::~screen() {
  if (dec != nullptr) dec->Close();
}

void screen::onFrame(std::span<const uint8_t> payload) {
  const auto parsed = parseVideoPayload(payload);
  if (!parsed) return;
  std::lock_guard decoding(decodeMu_);
  if (const auto* tile = std::get_if<jpegTilePayload>(&*parsed)) {
    onJpegTile(tile->x, tile->y, tile->jpeg);
  } else if (const auto* size = std::get_if<sizePayload>(&*parsed)) {
    resize(size->width, size->height);
  } else if (const auto* config = std::get_if<h264ConfigPayload>(&*parsed)) {
    onVideoConfig(config->config, config->width, config->height);
  } else if (const auto* frame = std::get_if<h264FramePayload>(&*parsed)) {
    onVideoFrame(frame->accessUnit, frame->keyFrame);
  }
}

bool screen::replaceBufferLocked(int64_t width, int64_t height) {
  // The old pictures go before the new one is made, so a change of size never holds both.
  buf.reset();
  snap.reset();
  op = paintOp{};
  hasOp = false;
  snapBlank = false;
  w = 0;
  h = 0;
  changed_.reset(0, 0);
  changedCells_.reset(0, 0);
  lagging_.reset(0, 0);
  buf = newImage(width, height);
  if (buf == nullptr) return false;
  w = width;
  h = height;
  bufBlank = true;
  changed_.reset(static_cast<int32_t>(width), static_cast<int32_t>(height));
  changed_.addWhole();
  changedCells_.reset(static_cast<int32_t>(width), static_cast<int32_t>(height));
  changedCells_.markAll();
  lagging_.reset(static_cast<int32_t>(width), static_cast<int32_t>(height));
  return true;
}

uint8_t* screen::beginWriteLocked(const pictureRect& rect) {
  // lagging_ has cells only after a swap, which needs a snapshot of buf's size.
  for (const pictureRect& cell : lagging_.beforeWrite(rect)) {
    copyRect(*buf, *snap, cell);
    bufBlank = bufBlank && snapBlank;
  }
  writing_ = true;
  writeRect_ = rect;
  return buf->row(rect.y) + static_cast<size_t>(rect.x) * 4;
}

void screen::endWriteLocked(bool wrote) {
  writing_ = false;
  if (!wrote) return;
  changed_.add(writeRect_);
  changedCells_.mark(writeRect_);
  bufBlank = false;
}

void screen::onJpegTile(int64_t x, int64_t y, std::span<const uint8_t> jpeg) {
  // A tile may make the first framebuffer (x + width by y + height), so its extent is held to
  // the same bound as a size message, from its header, before any pixel memory is taken.
  const auto size = jpeg_.readHeader(jpeg, x, y, kMaxScreenSide);
  if (!size) return;
  const pictureRect tile{static_cast<int32_t>(x), static_cast<int32_t>(y), size->width, size->height};
  uint8_t* target = nullptr;
  const uint8_t* undo = nullptr;
  size_t stride = 0;
  {
    std::lock_guard lock(mu_);
    if (buf == nullptr && !replaceBufferLocked(tile.right(), tile.bottom())) return;
    // Straight into buf where nothing changed since the last hand-over: snap holds the same
    // pixels there (or newer ones, in cells that lag), so a tile that fails halfway is undone
    // from it.
    const bool inside = tile.right() <= w && tile.bottom() <= h;
    if (inside && !changedCells_.anyIn(tile) && snap != nullptr && snap->sameSize(*buf)) {
      target = beginWriteLocked(tile);
      undo = snap->row(tile.y) + static_cast<size_t>(tile.x) * 4;
      stride = buf->stride();
    }
  }
  if (target != nullptr) {
    const bool decoded = jpeg_.decodeInto(jpeg, *size, target, stride);
    // The lease keeps this rectangle of snap unwritten and alive: reading it needs no lock.
    if (!decoded) copyRows(target, stride, undo, stride, tile);
    std::lock_guard lock(mu_);
    endWriteLocked(decoded);
    if (!decoded) return;
    codec = "JPEG";
    ++counters_.tilesInPlace;
    return;
  }
  if (const auto decoded = jpeg_.decode(jpeg, x, y, kMaxScreenSide)) blit(x, y, *decoded);
}

void screen::resize(int64_t width, int64_t height) {
  if (!sideInRange(width) || !sideInRange(height)) return;
  std::lock_guard lock(mu_);
  if (buf == nullptr || buf->width() != width || buf->height() != height) {
    replaceBufferLocked(width, height);
    return;
  }
  // The same size keeps the pixels, and the window uploads the picture again.
  changed_.addWhole();
}

void screen::blit(int64_t x, int64_t y, const tilePixels& tile) {
  std::lock_guard lock(mu_);
  if (buf == nullptr && !replaceBufferLocked(x + tile.width, y + tile.height)) return;
  // Replace mode, clipped: what lies outside the framebuffer is dropped, it never grows.
  const pictureRect inside = pictureRect{static_cast<int32_t>(x), static_cast<int32_t>(y), tile.width, tile.height}
                               .clippedTo({0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
  if (!inside.empty()) {
    // Written under mu_ the whole time: the lease only brings back the lagging cells.
    uint8_t* target = beginWriteLocked(inside);
    copyRows(target, buf->stride(), tile.data, tile.stride, inside);
    endWriteLocked(true);
  }
  codec = "JPEG";
  ++counters_.tilesAside;
}

void screen::onVideoConfig(std::span<const uint8_t> config, int64_t width, int64_t height) {
  resize(width, height);  // an out-of-range size is ignored; the configuration still counts
  bool haveDecoder = false;
  {
    std::lock_guard lock(mu_);
    vconfig = std::make_shared<const Bytes>(config.begin(), config.end());
    haveDecoder = dec != nullptr;
  }
  // A new configuration never replaces a decoder; a failed creation is tried again by the next.
  if (haveDecoder) return;
  auto made = makeDecoder_();
  if (!made) return;
  std::lock_guard lock(mu_);
  dec = std::move(*made);
}

void screen::onVideoFrame(std::span<const uint8_t> data, bool key) {
  videoDecoder* decoder = nullptr;
  std::shared_ptr<const Bytes> config;
  {
    std::lock_guard lock(mu_);
    decoder = dec.get();
    config = vconfig;
  }
  if (decoder == nullptr) return;

  // The decoder stays alive outside mu_: only reset closes it, and reset waits for decodeMu_.
  Bytes joined;
  std::span<const uint8_t> unit = data;
  if (key && config != nullptr && !config->empty()) {
    joined.reserve(config->size() + data.size());
    joined.assign(config->begin(), config->end());
    joined.insert(joined.end(), data.begin(), data.end());
    unit = joined;
  }
  auto picture = decoder->Decode(unit, key);
  if (!picture) {
    if (picture.error().is(openh264::kErrPictureTooLarge) && !oversizeLogged_) {
      oversizeLogged_ = true;
      base::logf("screen: dropped a picture: %v", picture.error());
    }
    return;
  }
  if (!*picture) return;
  const videoPicture& decoded = **picture;
  if (decoded.width < 1 || decoded.height < 1) return;
  if (decoded.width > kMaxScreenSide || decoded.height > kMaxScreenSide) {
    if (!oversizeLogged_) {
      oversizeLogged_ = true;
      base::logf("screen: dropped a decoded picture of %dx%d, larger than %dx%d", decoded.width, decoded.height,
                 kMaxScreenSide, kMaxScreenSide);
    }
    return;
  }
  uint8_t* target = nullptr;
  size_t stride = 0;
  {
    std::lock_guard lock(mu_);
    if ((buf == nullptr || buf->width() != decoded.width || buf->height() != decoded.height) &&
        !replaceBufferLocked(decoded.width, decoded.height)) {
      return;
    }
    target = beginWriteLocked({0, 0, decoded.width, decoded.height});
    stride = buf->stride();
  }
  // The conversion writes the framebuffer itself: the picture is written once, here.
  decoder->Convert(decoded, target, stride);
  std::lock_guard lock(mu_);
  endWriteLocked(true);
  codec = "H.264";
  ++counters_.picturesInPlace;
}

bool screen::handOverLocked() {
  if (snap == nullptr || !snap->sameSize(*buf)) {
    snap.reset();
    snap = newImage(w, h);
    if (snap == nullptr) return false;
    snapBlank = true;
    changed_.addWhole();
    changedCells_.markAll();
    lagging_.clear();
  }
  paintOp next;
  next.since = hasOp ? op.id : 0;
  if (bufBlank && snapBlank) {
    // Both hold only zeros: copying zeros onto zeros would only touch every page. A write under
    // way adds its own rectangle when it ends.
    changed_.clear();
    changedCells_.clear();
  } else if (changed_.whole() && !writing_) {
    // Most of the picture changed: buf becomes the snapshot as it is, once the cells it lags in
    // are back, and the old snapshot becomes the back store, lagging everywhere.
    for (const pictureRect& run : lagging_.takeAll()) copyRect(*buf, *snap, run);
    if (!snapBlank) bufBlank = false;
    std::swap(buf, snap);
    std::swap(bufBlank, snapBlank);
    lagging_.markAll();
    changed_.clear();
    changedCells_.clear();
    ++counters_.swaps;
  } else {
    // The rectangles a write under way meets wait for the next hand-over.
    std::vector<pictureRect> handed, waiting;
    for (const pictureRect& rect : changed_.rects()) {
      (writing_ && rect.intersects(writeRect_) ? waiting : handed).push_back(rect);
    }
    if (handed.empty() && hasOp) return true;
    const bool whole = changed_.whole();
    for (const pictureRect& rect : handed) {
      // A merged rectangle may hold cells that lag and that no write touched: those come back
      // from snap first. (A lagging cell never meets a write under way: its lease took them.)
      for (const pictureRect& cell : lagging_.take(rect)) {
        copyRect(*buf, *snap, cell);
        bufBlank = bufBlank && snapBlank;
      }
      copyRect(*snap, *buf, rect);
    }
    ++counters_.copies;
    if (!handed.empty()) snapBlank = snapBlank && bufBlank;
    changed_.clear();
    changedCells_.clear();
    for (const pictureRect& rect : waiting) {
      changed_.add(rect);
      changedCells_.mark(rect);
    }
    next.whole = whole || !hasOp;
    if (!next.whole) next.changed = std::move(handed);
  }
  next.image = snap;
  next.id = nextOpId_++;
  next.blank = snapBlank;
  op = std::move(next);
  hasOp = true;
  return true;
}

imageOpResult screen::imageOp() {
  std::lock_guard lock(mu_);
  if (buf == nullptr) return {};
  if ((!changed_.empty() || !hasOp) && !handOverLocked()) return {};
  return imageOpResult{op, w, h, true, !changed_.empty()};
}

screenSize screen::size() {
  std::lock_guard lock(mu_);
  if (buf == nullptr) return {};
  return screenSize{w, h, true};
}

std::string screen::codecName() {
  std::lock_guard lock(mu_);
  return codec;
}

screenCounters screen::counters() {
  std::lock_guard lock(mu_);
  return counters_;
}

void screen::reset() {
  std::unique_ptr<videoDecoder> closing;
  std::lock_guard decoding(decodeMu_);
  {
    std::lock_guard lock(mu_);
    buf.reset();
    snap.reset();
    w = 0;
    h = 0;
    bufBlank = false;
    snapBlank = false;
    changed_.reset(0, 0);
    changedCells_.reset(0, 0);
    lagging_.reset(0, 0);
    writing_ = false;
    hasOp = false;
    op = paintOp{};
    codec.clear();
    closing = std::move(dec);
    vconfig.reset();
  }
  oversizeLogged_ = false;
  jpeg_.release();
  if (closing != nullptr) closing->Close();
}

}  // namespace viewerapp
