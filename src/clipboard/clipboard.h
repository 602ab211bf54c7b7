// clipboard: the uses of the system clipboard in this process — the sessions' sync loops, the
// host's clipboard messages, the home copying this device's ID or a key — go through here, one
// operation at a time under one lock, so none of them overlaps another. (A window's own copy and
// paste in a text field reach the pasteboard directly: a paste must not wait behind a sync loop's
// read; the pasteboard takes calls from any thread at once.)
// Text is plain UTF-8; pictures are PNG bytes. It does not poll or sync (the session does that).
//
//   if (auto text = clipboard::Text(); text && !text->empty()) ...
//   clipboard::SetSecretText(key);   // a key the user copies: never sent to any host
//
// Secrets: SetSecretText puts the text on the clipboard like SetText and keeps its SHA-256 (never
// the text), replacing the one kept before; IsSecret tells the sync loop that the text on the
// clipboard is that secret, so the loop records it and never sends it.
//
// Threads: any. A Clipboard guards its pasteboard and the secret's digest with mu_, held for the
// whole of each operation (the pasteboard's calls included, up to their own limits); nothing
// else is taken under it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/pasteboard.h"

namespace clipboard {

class Clipboard {
 public:
  explicit Clipboard(platform::Pasteboard& board) : board_(board) {}
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // The text on the clipboard, "" when there is none.
  base::Result<std::string> Text();
  // Puts the text on the clipboard; a text holding a zero byte is cut there.
  base::Status SetText(std::string_view text);
  // The picture on the clipboard as PNG bytes; nullopt when there is none (or it is empty).
  base::Result<std::optional<std::string>> Image();
  // Puts PNG bytes on the clipboard (not checked to be PNG); no bytes: "no picture to put on the
  // clipboard", and the clipboard is left as it was.
  base::Status SetImage(std::string_view png);
  // SetText for a secret this program copies (a key): its digest is kept for IsSecret.
  base::Status SetSecretText(std::string_view text);
  // Whether `text` is the latest secret copied by SetSecretText.
  bool IsSecret(std::string_view text);
  // The pasteboard's change count (platform::Pasteboard::changeCount): nullopt when unknown.
  std::optional<uint64_t> ChangeCount();

 private:
  std::mutex mu_;
  platform::Pasteboard& board_;                    // guarded by mu_ (its calls)
  std::optional<std::array<uint8_t, 32>> secret_;  // guarded by mu_
};

// The process's clipboard over platform::processPasteboard().
Clipboard& process();

// The same operations on the process's clipboard.
base::Result<std::string> Text();
base::Status SetText(std::string_view text);
base::Result<std::optional<std::string>> Image();
base::Status SetImage(std::string_view png);
base::Status SetSecretText(std::string_view text);

}  // namespace clipboard
