/*
 * Drives one OpenH264 encoder through a caller-owned state that holds the encoder, a growing
 * output buffer and a pending key frame request. qvr_enc_new must succeed before frames are
 * encoded, and each encode overwrites the bytes of the one before. Bitrate changes go straight to
 * the encoder, whereas a key frame request waits in the state for the next encode. qvr_enc_free
 * ends the sequence and also clears up a partly built state.
 */
#include "openh264/encoder.h"

#include <wels/codec_api.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace openh264 {

namespace {

constexpr int32_t kMaxSide = 16384;
constexpr unsigned kSliceSizeConstraint = 12800;  // bytes per slice in size-limited mode

// Clearing the pointer is what lets the other functions recognise a state without an encoder.
void destroy(qvr_enc* state) {
  WelsDestroySVCEncoder(state->encoder);
  state->encoder = nullptr;
}

}  // namespace

// The state must own nothing on entry, because encoder and out are overwritten without being
// released.
int qvr_enc_new(qvr_enc* state, int32_t width, int32_t height, int32_t bitrate, int32_t frameRate,
                int32_t intraPeriod, int32_t threads) {
  if (state == nullptr) return 0;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  // intraPeriod alone may be 0.
  if (bitrate < 1 || frameRate < 1 || intraPeriod < 0 || threads < 1) return 0;
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return 0;
  state->encoder = encoder;

  SEncParamExt params;
  std::memset(&params, 0, sizeof params);
  // The defaults fill every field first, so the assignments below need to name only the settings
  // that differ.
  if (encoder->GetDefaultParams(&params) != 0) {
    destroy(state);
    return 0;
  }
  params.iUsageType = SCREEN_CONTENT_REAL_TIME;
  params.iPicWidth = width;
  params.iPicHeight = height;
  params.iTargetBitrate = bitrate;
  params.iMaxBitrate = bitrate;
  params.iRCMode = RC_BITRATE_MODE;
  params.fMaxFrameRate = static_cast<float>(frameRate);
  // Lets rate control drop a frame to hold the bitrate, which is why qvr_enc_encode has a result
  // for skipped frames.
  params.bEnableFrameSkip = true;
  params.uiMaxNalSize = 0;
  params.uiIntraPeriod = static_cast<unsigned>(intraPeriod);
  params.iMultipleThreadIdc = static_cast<unsigned short>(threads);
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = width;
  layer.iVideoHeight = height;
  layer.fFrameRate = static_cast<float>(frameRate);
  layer.iSpatialBitrate = bitrate;
  layer.iMaxSpatialBitrate = bitrate;
  // Several threads get one slice each to work on in parallel: 4 threads make 4 slices. A single
  // thread cuts slices by size instead, and then the size constraint applies rather than the slice
  // number.
  layer.sSliceArgument.uiSliceMode = threads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SIZELIMITED_SLICE;
  layer.sSliceArgument.uiSliceNum = static_cast<unsigned>(threads);
  layer.sSliceArgument.uiSliceSizeConstraint = kSliceSizeConstraint;
  // Warnings about settings that screen content turns off go nowhere; errors still show.
  int traceLevel = WELS_LOG_ERROR;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
  if (encoder->InitializeExt(&params) != 0) {
    destroy(state);
    return 0;
  }

  // A starting size of one byte per pixel, 2,073,600 for 1920 × 1080; qvr_enc_encode enlarges it
  // when a frame needs more. The largest allowed picture gives 268,435,456, which still fits the
  // int32_t capacity.
  const size_t capacity = static_cast<size_t>(width) * static_cast<size_t>(height);
  state->out = static_cast<uint8_t*>(std::malloc(capacity));
  state->forceKeyFrame = 0;
  if (state->out == nullptr) {
    state->capacity = 0;
    return 0;
  }
  state->capacity = static_cast<int32_t>(capacity);
  return 1;
}

int qvr_enc_encode(qvr_enc* state, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t lumaStride,
                   int32_t chromaStride, int32_t width, int32_t height, int* isKeyFrame) {
  if (state == nullptr || state->encoder == nullptr) return -1;
  // The request is passed on once and cleared before encoding. One made before qvr_enc_new is
  // lost, since that function resets the flag.
  if (state->forceKeyFrame != 0) {
    state->encoder->ForceIntraFrame(true);
    state->forceKeyFrame = 0;
  }

  SSourcePicture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.iColorFormat = videoFormatI420;
  picture.iStride[0] = lumaStride;
  picture.iStride[1] = chromaStride;
  picture.iStride[2] = chromaStride;
  // The casts are needed because OpenH264 declares its plane pointers as non-const.
  picture.pData[0] = const_cast<uint8_t*>(y);
  picture.pData[1] = const_cast<uint8_t*>(u);
  picture.pData[2] = const_cast<uint8_t*>(v);
  picture.iPicWidth = width;
  picture.iPicHeight = height;
  picture.uiTimeStamp = 0;

  SFrameBSInfo info;
  std::memset(&info, 0, sizeof info);
  if (state->encoder->EncodeFrame(&picture, &info) != 0) return -1;
  if (info.eFrameType == videoFrameTypeSkip) return 0;
  if (isKeyFrame != nullptr) *isKeyFrame = info.eFrameType == videoFrameTypeIDR ? 1 : 0;

  // Summed in 64 bits so that the total can be compared with INT32_MAX before it is narrowed for
  // capacity and the return value.
  int64_t total = 0;
  for (int layer = 0; layer < info.iLayerNum; ++layer) {
    const SLayerBSInfo& bits = info.sLayerInfo[layer];
    for (int nal = 0; nal < bits.iNalCount; ++nal) total += bits.pNalLengthInByte[nal];
  }
  if (total <= 0) return 0;
  if (total > INT32_MAX) return -1;
  if (total > state->capacity) {
    // The result goes into a separate pointer so that a failed realloc leaves the old buffer owned
    // by the state. A successful one may move the buffer, so callers must read state->out again
    // after each encode.
    auto* grown = static_cast<uint8_t*>(std::realloc(state->out, static_cast<size_t>(total)));
    if (grown == nullptr) return -1;
    state->out = grown;
    state->capacity = static_cast<int32_t>(total);
  }

  // The units of a layer lie back to back from pBsBuf, so one copy per layer is enough. With units
  // of 15 and 5 bytes in the first layer and 900 in the second, the copies land at offsets 0 and
  // 20 and the total is 920.
  size_t offset = 0;
  for (int layer = 0; layer < info.iLayerNum; ++layer) {
    const SLayerBSInfo& bits = info.sLayerInfo[layer];
    size_t layerBytes = 0;
    for (int nal = 0; nal < bits.iNalCount; ++nal) layerBytes += static_cast<size_t>(bits.pNalLengthInByte[nal]);
    std::memcpy(state->out + offset, bits.pBsBuf, layerBytes);
    offset += layerBytes;
  }
  return static_cast<int>(total);
}

void qvr_enc_force_idr(qvr_enc* state) {
  if (state != nullptr) state->forceKeyFrame = 1;
}

// Reads the running parameters and writes them back with only the bitrates changed, so the picture
// size and slice settings survive. The first spatial layer gets the same figures as the whole
// stream, as in qvr_enc_new.
void qvr_enc_bitrate(qvr_enc* state, int32_t bitrate) {
  if (state == nullptr || state->encoder == nullptr) return;
  SEncParamExt params;
  std::memset(&params, 0, sizeof params);
  if (state->encoder->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params) != 0) return;
  params.iTargetBitrate = bitrate;
  params.iMaxBitrate = bitrate;
  params.sSpatialLayers[0].iSpatialBitrate = bitrate;
  params.sSpatialLayers[0].iMaxSpatialBitrate = bitrate;
  state->encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params);
}

void qvr_enc_free(qvr_enc* state) {
  if (state == nullptr) return;
  if (state->encoder != nullptr) {
    state->encoder->Uninitialize();
    destroy(state);
  }
  std::free(state->out);
  // With both pointers cleared, a repeated call has nothing left to release.
  state->out = nullptr;
  state->capacity = 0;
}

}  // namespace openh264
