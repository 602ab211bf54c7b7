#include "viewerapp/screen/screen.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "base/stdlog.h"
#include "viewerapp/screen/video_payload.h"

namespace viewerapp {

namespace {

bool sideInRange(int64_t side) { return side >= 1 && side <= kMaxScreenSide; }

std::unique_ptr<openh264::RgbaImage> newImage(int64_t width, int64_t height) {
  auto image = openh264::RgbaImage::make(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!image) return nullptr;
  return std::make_unique<openh264::RgbaImage>(std::move(*image));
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

void screen::onJpegTile(int64_t x, int64_t y, std::span<const uint8_t> jpeg) {
  // A tile may make the first framebuffer (x + width by y + height), so its extent is held to
  // the same bound as a size message before any pixel memory is taken.
  if (const auto* tile = jpeg_.decode(jpeg, x, y, kMaxScreenSide)) blit(x, y, *tile);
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
  buf = newImage(width, height);
  if (buf == nullptr) return false;
  w = width;
  h = height;
  bufBlank = true;
  return true;
}

void screen::resize(int64_t width, int64_t height) {
  if (!sideInRange(width) || !sideInRange(height)) return;
  std::lock_guard lock(mu_);
  if (buf == nullptr || buf->width() != width || buf->height() != height) {
    if (!replaceBufferLocked(width, height)) return;
  }
  dirty = true;
}

void screen::blit(int64_t x, int64_t y, const openh264::RgbaImage& tile) {
  std::lock_guard lock(mu_);
  if (buf == nullptr && !replaceBufferLocked(x + tile.width(), y + tile.height())) return;
  // Replace mode, clipped: what lies outside the framebuffer is dropped, it never grows.
  if (x < w && y < h) {
    const auto columns = static_cast<size_t>(std::min<int64_t>(tile.width(), w - x));
    const auto rows = static_cast<int32_t>(std::min<int64_t>(tile.height(), h - y));
    for (int32_t row = 0; row < rows; ++row) {
      std::memcpy(buf->row(static_cast<int32_t>(y) + row) + 4 * static_cast<size_t>(x), tile.row(row), 4 * columns);
    }
    bufBlank = false;
  }
  dirty = true;
  codec = "JPEG";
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
  if (*picture == nullptr) return;
  blitFull(**picture);
}

void screen::blitFull(const openh264::RgbaImage& picture) {
  if (picture.width() > kMaxScreenSide || picture.height() > kMaxScreenSide) {
    if (!oversizeLogged_) {
      oversizeLogged_ = true;
      base::logf("screen: dropped a decoded picture of %dx%d, larger than %dx%d", picture.width(), picture.height(),
                 kMaxScreenSide, kMaxScreenSide);
    }
    return;
  }
  std::lock_guard lock(mu_);
  if ((buf == nullptr || !buf->sameSize(picture)) && !replaceBufferLocked(picture.width(), picture.height())) return;
  std::memcpy(buf->data(), picture.data(), picture.byteSize());
  bufBlank = false;
  dirty = true;
  codec = "H.264";
}

imageOpResult screen::imageOp() {
  std::lock_guard lock(mu_);
  if (buf == nullptr) return {};
  if (dirty || !hasOp) {
    if (snap == nullptr || !snap->sameSize(*buf)) {
      snap.reset();
      auto made = newImage(w, h);
      if (made == nullptr) return {};
      snap = std::shared_ptr<openh264::RgbaImage>(std::move(made));
      snapBlank = true;
    }
    // A blank buffer over a blank snapshot: copying zeros onto zeros would only touch every page.
    if (!bufBlank || !snapBlank) std::memcpy(snap->data(), buf->data(), buf->byteSize());
    snapBlank = bufBlank;
    op = paintOp{snap, nextOpId_++, snapBlank};
    hasOp = true;
    dirty = false;
  }
  return imageOpResult{op, w, h, true};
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
    dirty = false;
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
