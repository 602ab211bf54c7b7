// The document rows carry when they are dragged between the file panes, read from arbitrary
// bytes. Properties: never crash; a document that reads is written back without failing, and
// that text reads back as the same document; every list comes out of the text it was read from
// (no more entries than the text has bytes).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewerapp/files/pane_drag_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = viewerapp::decodePaneDragData(text);
  if (!doc) return 0;
  if (doc->paths.size() + doc->entries.size() > size) std::abort();
  auto again = viewerapp::encodePaneDragData(*doc);
  if (!again) std::abort();  // what was read is valid UTF-8, so it can be written
  auto back = viewerapp::decodePaneDragData(*again);
  if (!back || *back != *doc) std::abort();
  return 0;
}
