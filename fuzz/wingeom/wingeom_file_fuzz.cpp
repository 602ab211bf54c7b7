// Reading "windows.json" from arbitrary bytes. Properties: never crash (nor overflow, under
// UBSan) in reading or in the placement rules applied to what was read; what reads survives a
// write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "wingeom/geometry.h"
#include "wingeom/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const wingeom::Records records = wingeom::decodeRecords(text);
  const std::vector<wingeom::Rect> screens{{0, 0, 1440, 900}, {-1920, -200, 0, 880}};
  for (const auto& [name, record] : records) {
    (void)record.Valid();
    (void)wingeom::Usable(record.Frame(), screens);
    (void)wingeom::Place(record, 1, screens);
  }
  if (wingeom::decodeRecords(wingeom::encodeRecords(records)) != records) std::abort();
  return 0;
}
