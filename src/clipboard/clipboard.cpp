/*
 * Passes clipboard calls on to the pasteboard after cutting text at a zero byte and treating an
 * empty picture as none. The state added here is the list of secret digests: SetSecretText fills
 * it before writing, and IsSecret searches it. The free functions all work on the one object from
 * process().
 */
#include "clipboard/clipboard.h"

#include <algorithm>

#include "e2e/bytes.h"
#include "e2e/kdf.h"

namespace clipboard {
namespace {

std::string_view cutAtZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

base::Result<std::string> Clipboard::Text() { return board_.text(); }

base::Status Clipboard::SetText(std::string_view text) { return board_.setText(cutAtZero(text)); }

std::optional<uint64_t> Clipboard::ChangeCount() { return board_.changeCount(); }

base::Result<std::optional<std::string>> Clipboard::Image() {
  auto png = board_.png();
  // A failed read is not touched here and reaches the caller as the error it was.
  if (png && *png && (*png)->empty()) return std::optional<std::string>();
  return png;
}

base::Status Clipboard::SetImage(std::string_view png) {
  if (png.empty()) return base::fail("no picture to put on the clipboard");
  return board_.setPNG(png);
}

base::Status Clipboard::SetSecretText(std::string_view text) {
  const std::string_view secret = cutAtZero(text);
  {
    // Kept before the write: a sync loop that reads the clipboard right after must know it.
    std::lock_guard lock(mu_);
    // Hashes the cut text, because that is what a later read returns: "ab\0cd" is remembered as
    // "ab". The digest stays even if the write fails, and copying the same secret twice uses two
    // places.
    secrets_.push_back(e2e::sha256(e2e::asBytes(secret)));
    while (secrets_.size() > kKeptSecrets) secrets_.pop_front();
  }
  return board_.setText(secret);
}

bool Clipboard::IsSecret(std::string_view text) {
  // Hashed before locking, so a long text does not hold up other callers.
  const auto digest = e2e::sha256(e2e::asBytes(text));
  std::lock_guard lock(mu_);
  return std::find(secrets_.begin(), secrets_.end(), digest) != secrets_.end();
}

Clipboard& process() {
  static Clipboard* clipboard = new Clipboard(platform::processPasteboard());  // tasks may use it at exit
  return *clipboard;
}

base::Result<std::string> Text() { return process().Text(); }
base::Status SetText(std::string_view text) { return process().SetText(text); }
base::Result<std::optional<std::string>> Image() { return process().Image(); }
base::Status SetImage(std::string_view png) { return process().SetImage(png); }
base::Status SetSecretText(std::string_view text) { return process().SetSecretText(text); }

}  // namespace clipboard
