// A host's hand-over message, as arbitrary text through the control message decoder, into a
// session's hand-over group, followed by the panel's answer. Properties: never crash; at most
// 50 lines and kMaxViewers viewers are kept; Others never exceeds the list; names and texts kept
// are cut to their limits and fit to show; an answer sends only when a request was open.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "viewerapp/side/handover.h"
#include "wire/codec.h"

using namespace viewerapp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!msg) return 0;
  int sends = 0;
  handover group({.send = [&](const wire::Msg&) {
    ++sends;
    return true;
  }});
  for (const char* kind : {"viewer-list", "viewer-message", "control-granted", "control-request"}) {
    wire::Msg copy = *msg;
    copy.Kind = kind;
    if (!group.handleHandover(copy)) std::abort();
  }
  (void)group.handleHandover(*msg);
  for (int i = 0; i < 60; ++i) (void)group.handleHandover(wire::Msg(*msg));
  if (group.Lines().size() > kViewerLines) std::abort();
  if (group.Others() < 0 || size_t(group.Others()) > group.Viewers().size()) std::abort();
  auto fit = [](const std::string& text, size_t limit) { return text.size() <= limit && base::printableText(text) == text; };
  for (const auto& line : group.Lines())
    if (!fit(line.Name, kMaxViewerNameBytes) || !fit(line.Text, kMaxViewerTextBytes)) std::abort();
  if (auto ask = group.Ask(); ask && (!fit(ask->Name, kMaxViewerNameBytes) || !fit(ask->Why, kMaxViewerTextBytes)))
    std::abort();
  if (group.Viewers().size() > kMaxViewers) std::abort();
  for (const auto& viewer : group.Viewers())
    if (!fit(viewer.Name, kMaxViewerNameBytes)) std::abort();
  const bool open = group.Ask().has_value();
  group.AnswerControlRequest("watch");
  if (sends != (open ? 1 : 0)) std::abort();
  return 0;
}
