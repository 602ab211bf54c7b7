// A host's "role", as arbitrary text through the control message decoder, kept and applied to a
// session's report, then applied once more (a role repeated). Properties: never crash; what the
// report keeps is bounded and fit to show whatever the host sent (each text at most
// kMaxHostLabelBytes and printable; at most kMaxHostCaps capability words of at most
// kMaxHostCapBytes each); control follows the role; deleting stays as it was after a role without
// capabilities and otherwise follows "delete"; the access time moves exactly when the access text
// or its end changed.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "viewerapp/session/host_report.h"
#include "viewerapp/session/session_texts.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

bool shown(const std::string& text) {
  return text.size() <= kMaxHostLabelBytes && base::printableText(text) == text;
}

void check(const hostReport& report, bool control, const wire::Msg& role, bool noDeleteBefore) {
  if (!report.gotRole || control != role.Control || report.hostNoFiles != role.NoFiles) std::abort();
  for (const std::string* text : {&report.hostFolder, &report.accessLine, &report.accessUntil, &report.accessSummary})
    if (!shown(*text)) std::abort();
  if (report.hostCaps.size() > kMaxHostCaps || report.hostCaps.size() > role.Caps.size()) std::abort();
  for (const std::string& cap : report.hostCaps)
    if (cap.size() > kMaxHostCapBytes) std::abort();
  bool deleting = !noDeleteBefore;
  if (!role.Caps.empty()) {
    deleting = false;
    for (const std::string& cap : role.Caps) deleting = deleting || cap == "delete";
  }
  if (report.hostNoDelete == deleting) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto role = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!role) return 0;
  const base::WallTime first = base::WallTime(std::chrono::seconds(100));
  const base::WallTime second = base::WallTime(std::chrono::seconds(200));

  hostReport report;
  report.accessLine = "\x01";  // no text a role keeps: its controls are dropped
  bool control = !role->Control;
  const roleChange change = applyRole(report, control, keptRole(*role), first);
  if (change.hadRole || change.hadControl == role->Control || change.newlyViewOnly != role->NoFiles) std::abort();
  check(report, control, *role, false);
  if (report.accessSince != first) std::abort();

  const bool noDelete = report.hostNoDelete;
  const roleChange again = applyRole(report, control, keptRole(*role), second);
  if (!again.hadRole || again.hadControl != role->Control || again.newlyViewOnly) std::abort();
  check(report, control, *role, noDelete);
  if (report.accessSince != first) std::abort();  // the same access: its time stays
  return 0;
}
