// The transfers file's reader on arbitrary content. Properties: never crash; what was read
// writes back to content that reads as the same rows (nothing is lost or changed by a save).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewerapp/files/xfer_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = viewerapp::decodePersistedXfers(text);
  for (const auto& row : rows) {
    if (row.Dir != 0 && row.Dir != 1) std::abort();
  }
  if (viewerapp::decodePersistedXfers(viewerapp::encodePersistedXfers(rows)) != rows) std::abort();
  return 0;
}
