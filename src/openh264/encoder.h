// The H.264 encoder helper over OpenH264, tuned for screen content in real time. The viewer
// itself never encodes: the test peers (the fake remote host) and the tests use it to make real
// H.264 streams. One caller at a time per state; the helpers take no lock.
//
//   qvr_enc enc{};
//   if (qvr_enc_new(&enc, 1920, 1080, 8'000'000, 30, 120, 1) == 1) {
//     int key = 0;
//     int n = qvr_enc_encode(&enc, y, u, v, 1920, 960, 1920, 1080, &key);  // bytes in enc.out
//     qvr_enc_free(&enc);
//   }
#pragma once

#include <cstdint>

class ISVCEncoder;

namespace openh264 {

// Allocated by the caller (zeroed), filled by qvr_enc_new, emptied by qvr_enc_free.
struct qvr_enc {
  ISVCEncoder* encoder = nullptr;
  uint8_t* out = nullptr;      // one encoded frame after qvr_enc_encode; grown, never shrunk
  int32_t capacity = 0;        // bytes of out
  int32_t forceKeyFrame = 0;   // 1: the next encode makes an IDR frame
};

// 1 when the encoder is set up; 0 otherwise (nothing is left to free, except after a failed
// buffer allocation, where qvr_enc_free releases the encoder). Sizes must be 1..16384 and
// the other arguments above 0.
int qvr_enc_new(qvr_enc* state, int32_t width, int32_t height, int32_t bitrate, int32_t frameRate,
                int32_t intraPeriod, int32_t threads);

// Encodes one I420 picture. The byte count of the frame in state->out; 0 when the encoder
// skipped the frame or made nothing (isKeyFrame untouched); −1 on failure. isKeyFrame is 1 for
// an IDR frame, else 0.
int qvr_enc_encode(qvr_enc* state, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t lumaStride,
                   int32_t chromaStride, int32_t width, int32_t height, int* isKeyFrame);

// The next encode makes an IDR frame.
void qvr_enc_force_idr(qvr_enc* state);

// Changes the target and maximum bitrates of the running encoder.
void qvr_enc_bitrate(qvr_enc* state, int32_t bitrate);

// Uninitialises and destroys the encoder and frees the output buffer (each when present).
void qvr_enc_free(qvr_enc* state);

}  // namespace openh264
