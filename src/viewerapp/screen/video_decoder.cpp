#include "viewerapp/screen/video_decoder.h"

namespace viewerapp {

videoDecoderFactory openH264DecoderFactory() {
  return []() -> base::Result<std::unique_ptr<videoDecoder>> {
    ZVN_TRY(auto decoder, openh264::NewDecoder());
    return std::make_unique<openH264Decoder>(std::move(decoder));
  };
}

}  // namespace viewerapp
