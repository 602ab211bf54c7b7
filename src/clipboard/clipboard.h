// clipboard: the uses of the system clipboard in this process — the sessions' sync loops, the
// host's clipboard messages, the home copying this device's ID or a key — go through here, with
// the rules they share (empty pictures, zero bytes, secrets). No call waits for another: a read
// that waits on a program that never answers must not hold up a write. (A window's own copy and
// paste in a text field reach the pasteboard directly.)
// Text is plain UTF-8; pictures are PNG bytes. It does not poll or sync (the session does that).
//
//   if (auto text = clipboard::Text(); text && !text->empty()) ...
//   clipboard::SetSecretText(key);   // a key the user copies: never sent to any host
//
// Secrets: SetSecretText puts the text on the clipboard like SetText and keeps its SHA-256 (never
// the text) among the last kKeptSecrets; IsSecret tells the sync loop that the text on the
// clipboard is one of them, so the loop records it and never sends it. (More than the latest one:
// two copies at once may land in either order, and whichever the clipboard ends with is known.)
//
// Threads: any, at once. A call that waits on the clipboard's owner (a program that never
// answers costs a read the pasteboard's limit) holds up no other call: mu_ guards only the
// secrets' digests and is never held across a pasteboard call. The pasteboard orders the calls
// that reach it itself.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/pasteboard.h"

namespace clipboard {

// The secrets IsSecret knows: the latest few, far more than can be copied at once.
inline constexpr size_t kKeptSecrets = 8;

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
  // Whether `text` is one of the last kKeptSecrets secrets copied by SetSecretText.
  bool IsSecret(std::string_view text);
  // The pasteboard's change count (platform::Pasteboard::changeCount): nullopt when unknown.
  std::optional<uint64_t> ChangeCount();

 private:
  platform::Pasteboard& board_;  // called from any thread; never under mu_
  std::mutex mu_;                // a leaf
  std::deque<std::array<uint8_t, 32>> secrets_;  // guarded by mu_: the newest last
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
