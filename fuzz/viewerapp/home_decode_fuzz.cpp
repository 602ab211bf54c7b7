// Decoding what the home reads from outside: "desktop.json" and the local host program's answers.
// Properties: never crash; the preferences that decode survive a write and a second read
// unchanged; a time that parses is written back as text that parses to the same time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewerapp/home/home_prefs.h"
#include "viewerapp/home/host_records.h"

namespace {

template <class T>
void decodeAs(const std::string& text) {
  T record{};
  (void)viewerapp::decodeHostRecord(text, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const viewerapp::zvnHomePrefs prefs = viewerapp::decodeZVNHomePrefs(text);
  if (viewerapp::decodeZVNHomePrefs(viewerapp::encodeZVNHomePrefs(prefs)) != prefs) std::abort();

  if (auto time = viewerapp::parseRFC3339(text)) {
    auto again = viewerapp::parseRFC3339(viewerapp::formatRFC3339Nano(*time));
    if (!again || !(*again == *time)) std::abort();
  }

  decodeAs<viewerapp::zvnHostStatus>(text);
  decodeAs<std::vector<viewerapp::zvnHostSession>>(text);
  decodeAs<viewerapp::zvnHostChat>(text);
  decodeAs<viewerapp::zvnE2EStatus>(text);
  decodeAs<viewerapp::zvnServiceStatus>(text);
  decodeAs<viewerapp::zvnAutostartStatus>(text);
  decodeAs<viewerapp::zvnMenuStatus>(text);
  decodeAs<std::vector<viewerapp::zvnGrant>>(text);
  decodeAs<viewerapp::zvnAccessLog>(text);
  decodeAs<std::vector<viewerapp::zvnPin>>(text);
  decodeAs<viewerapp::zvnComposer>(text);
  return 0;
}
