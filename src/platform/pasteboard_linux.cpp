// The Linux pasteboard: text and pictures on the X clipboard through this process's own
// selection (x_selection_linux.h).
#include <algorithm>
#include <optional>
#include <set>

#include "base/text.h"
#include "platform/pasteboard.h"

namespace platform {
namespace {

// More than a session link carries in one message: a larger picture or text could never be
// sent anyway.
constexpr size_t kMaxPNGBytes = size_t{64} << 20;
constexpr size_t kMaxTextBytes = size_t{64} << 20;

constexpr std::string_view kUtf8Form = "UTF8_STRING";
constexpr std::string_view kMimeTextForm = "text/plain;charset=utf-8";
constexpr std::string_view kLatin1Form = "STRING";  // ISO 8859-1, as the X conventions define it
// The owner's choice of encoding (ICCCM): ours is Latin-1, which every program that asks for TEXT reads.
constexpr std::string_view kAnyTextForm = "TEXT";
constexpr std::string_view kPngForm = "image/png";
constexpr std::string_view kListForm = "TARGETS";
// The names of the forms an owner offers: a few dozen at most.
constexpr size_t kMaxListBytes = size_t{64} << 10;

std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char byte : latin1) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// The text in Latin-1; nullopt when a character lies beyond U+00FF. `utf8` is valid UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
    ++i;
  }
  return out;
}

}  // namespace

base::Duration LinuxPasteboard::Deadline::left() const {
  // What is left of the limit; nothing left still asks, so that the read says it ran out of time.
  return std::max<base::Duration>(at - std::chrono::steady_clock::now(), base::Duration::zero());
}

LinuxPasteboard::LinuxPasteboard(LinuxPasteboardOptions options)
    : options_(std::move(options)), selection_(options_.display) {}

LinuxPasteboard& processPasteboard() {
  static LinuxPasteboard* board = new LinuxPasteboard();  // never destroyed: tasks may use it at exit
  return *board;
}

base::Result<std::string> LinuxPasteboard::text() {
  const Deadline deadline(options_.textLimit);
  ZVN_TRY(auto forms, offered(deadline));
  // A program of the oldest kind offers Latin-1 only (or cannot list its forms at all).
  if (!forms || forms->contains(kUtf8Form)) {
    ZVN_TRY(auto utf8, selection_.read(kUtf8Form, deadline.left(), kMaxTextBytes));
    if (utf8) return std::move(*utf8);
  }
  if (!forms || forms->contains(kLatin1Form)) {
    ZVN_TRY(auto latin1, selection_.read(kLatin1Form, deadline.left(), kMaxTextBytes));
    if (latin1) return latin1ToUtf8(*latin1);
  }
  return std::string();
}

base::Result<std::optional<std::set<std::string, std::less<>>>> LinuxPasteboard::offered(const Deadline& deadline) {
  ZVN_TRY(auto list, selection_.read(kListForm, deadline.left(), kMaxListBytes));
  if (!list) return std::optional<std::set<std::string, std::less<>>>();
  std::set<std::string, std::less<>> forms;
  for (std::string& form : base::split(*list, "\n")) {
    if (!form.empty()) forms.insert(std::move(form));
  }
  return std::optional(std::move(forms));
}

base::Status LinuxPasteboard::setText(std::string_view text) {
  if (!base::validUtf8(text)) return base::fail("clipboard: the text is not UTF-8");
  std::vector<SelectionForm> forms{{std::string(kUtf8Form), std::string(text)},
                                   {std::string(kMimeTextForm), std::string(text)}};
  if (auto latin1 = utf8ToLatin1(text)) {
    forms.push_back({std::string(kAnyTextForm), *latin1, std::string(kLatin1Form)});
    forms.push_back({std::string(kLatin1Form), std::move(*latin1)});
  }
  const std::optional<uint64_t> before = changeCount();
  ZVN_TRY_VOID(selection_.own(std::move(forms), options_.textLimit));
  awaitNewOwner(before);
  return base::ok();
}

base::Result<std::optional<std::string>> LinuxPasteboard::png() {
  const Deadline deadline(options_.pictureLimit);
  ZVN_TRY(auto forms, offered(deadline));
  // Asked only of an owner that offers it: one that answers every form with what it holds (as
  // xclip does) would hand text over as a picture.
  if (forms && !forms->contains(kPngForm)) return std::optional<std::string>();
  ZVN_TRY(auto png, selection_.read(kPngForm, deadline.left(), kMaxPNGBytes));
  if (!png || png->empty()) return std::optional<std::string>();
  return png;
}

base::Status LinuxPasteboard::setPNG(std::string_view png) {
  const std::optional<uint64_t> before = changeCount();
  ZVN_TRY_VOID(selection_.own({{std::string(kPngForm), std::string(png)}}, options_.pictureLimit));
  awaitNewOwner(before);
  return base::ok();
}

}  // namespace platform
