/*
 * Puts three free functions over OpenH264's C++ decoder object, whose pointer travels to callers
 * and back as a NativeDecoder handle by cast alone. oh264dec_new creates and initialises the
 * object, oh264dec_decode feeds it one buffer and passes on plane pointers without copying pixels,
 * and oh264dec_free undoes both creation steps in reverse.
 */
#include "openh264/native_decoder.h"

#include <wels/codec_api.h>

#include <climits>
#include <cstring>

namespace openh264 {

// The handle is the OpenH264 object itself, seen through an opaque name.
struct NativeDecoder {};

namespace {

ISVCDecoder* toDecoder(NativeDecoder* handle) { return reinterpret_cast<ISVCDecoder*>(handle); }

}  // namespace

NativeDecoder* oh264dec_new() {
  ISVCDecoder* decoder = nullptr;
  if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr) return nullptr;
  SDecodingParam params;
  std::memset(&params, 0, sizeof params);
  params.eEcActiveIdc = ERROR_CON_SLICE_COPY;
  params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  // A damaged stream is concealed, not reported: keep OpenH264's warnings out of our stderr.
  int traceLevel = WELS_LOG_ERROR;
  decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &traceLevel);
  // The object already exists here, so a failed set-up has to destroy it; the caller gets null and
  // has nothing to free.
  if (decoder->Initialize(&params) != 0) {
    WelsDestroyDecoder(decoder);
    return nullptr;
  }
  return reinterpret_cast<NativeDecoder*>(decoder);
}

int oh264dec_decode(NativeDecoder* handle, const uint8_t* data, size_t length, I420Planes* out) {
  // DecodeFrameNoDelay takes an int, so a length above INT_MAX is refused before the cast could
  // change it.
  if (handle == nullptr || out == nullptr || length > static_cast<size_t>(INT_MAX)) return 0;
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  toDecoder(handle)->DecodeFrameNoDelay(data, static_cast<int>(length), planes, &info);
  if (info.iBufferStatus != 1) return 0;
  const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
  out->y = planes[0];
  out->u = planes[1];
  out->v = planes[2];
  out->lumaStride = buffer.iStride[0];
  // One stride serves both chroma planes: entry 0 is luma, entry 1 is U and V.
  out->chromaStride = buffer.iStride[1];
  out->width = buffer.iWidth;
  out->height = buffer.iHeight;
  return 1;
}

void oh264dec_free(NativeDecoder* handle) {
  if (handle == nullptr) return;
  ISVCDecoder* decoder = toDecoder(handle);
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
}

}  // namespace openh264
