// A scripted H.264 decoder for the framebuffer tests: records what it is fed, how often it is
// made and closed, and can hold a decode, or the conversion into the framebuffer, until the test
// lets it finish.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "viewerapp/screen/video_decoder.h"

namespace screentest {

using Bytes = std::vector<uint8_t>;

// Shared between the test and every decoder its factory makes. mutex guards everything.
struct decoderScript {
  std::mutex mutex;
  std::condition_variable changed;
  int made = 0;
  int closed = 0;
  int failCreations = 0;         // the next N creations fail
  std::vector<Bytes> inputs;     // every Decode's data
  std::vector<bool> keys;        // and its key flag
  int32_t pictureWidth = 8;      // size of the picture each non-empty Decode returns
  int32_t pictureHeight = 4;
  uint8_t fill = 0x40;           // its R, G and B bytes
  bool holdDecodes = false;      // Decode waits until this is false again
  bool decoding = false;         // a Decode is waiting inside
  bool holdConverts = false;     // Convert waits (having written the first row) until this is false
  bool converting = false;       // a Convert is waiting inside
  std::vector<std::string> events;  // "decode-start", "decode-end", "close"
};

class fakeDecoder final : public viewerapp::videoDecoder {
 public:
  explicit fakeDecoder(std::shared_ptr<decoderScript> script) : script_(std::move(script)) {}

  void Close() override {
    std::lock_guard lock(script_->mutex);
    ++script_->closed;
    script_->events.push_back("close");
  }

  base::Result<std::optional<viewerapp::videoPicture>> Decode(std::span<const uint8_t> data, bool key) override {
    std::unique_lock lock(script_->mutex);
    script_->inputs.emplace_back(data.begin(), data.end());
    script_->keys.push_back(key);
    script_->events.push_back("decode-start");
    script_->decoding = true;
    script_->changed.notify_all();
    script_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !script_->holdDecodes; });
    script_->decoding = false;
    script_->events.push_back("decode-end");
    if (data.empty()) return std::nullopt;
    picture_ = *openh264::RgbaImage::make(script_->pictureWidth, script_->pictureHeight);
    for (size_t i = 0; i < picture_.byteSize(); ++i) picture_.data()[i] = i % 4 == 3 ? 255 : script_->fill;
    viewerapp::videoPicture picture;
    picture.width = picture_.width();
    picture.height = picture_.height();
    picture.rgba = &picture_;
    return picture;
  }

  void Convert(const viewerapp::videoPicture& picture, uint8_t* out, size_t stride) override {
    std::memcpy(out, picture_.row(0), picture_.stride());
    std::unique_lock lock(script_->mutex);
    script_->converting = true;
    script_->changed.notify_all();
    script_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return !script_->holdConverts; });
    script_->converting = false;
    lock.unlock();
    picture.writeRGBA(out, stride);
  }

 private:
  std::shared_ptr<decoderScript> script_;
  openh264::RgbaImage picture_;
};

inline viewerapp::videoDecoderFactory fakeFactory(std::shared_ptr<decoderScript> script) {
  return [script]() -> base::Result<std::unique_ptr<viewerapp::videoDecoder>> {
    std::lock_guard lock(script->mutex);
    if (script->failCreations > 0) {
      --script->failCreations;
      return base::fail("fake: no decoder");
    }
    ++script->made;
    return std::make_unique<fakeDecoder>(script);
  };
}

}  // namespace screentest
