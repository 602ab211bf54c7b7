// The completions of the remote path editor: the typed text is taken apart at its last separator,
// the folder part is listed with one remote file call (kFsxReadDir), and the folders whose
// names begin with the last part (ignoring ASCII case) are offered, in the host's order, as
// whole paths in the typed style. Runs on a task of its own per change of the text; each call
// takes a number first, so a slower, older answer never replaces a newer one.
#include "base/text.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

constexpr size_t kMaxRemoteSuggestions = 8;

std::string candidate(const typedPath& typed, const std::string& name) {
  if (typed.dir.empty()) return name;
  if (typed.dir.back() == '/' || typed.dir.back() == '\\') return typed.dir + name;
  return typed.dir + typed.sep + name;
}

}  // namespace

void Files::computeRemoteSuggest(const std::string& typed) {
  const int64_t seq = beginRemoteSuggest();
  const std::string_view text = base::trimSpace(typed);
  if (text.empty()) return setRemoteSug(seq, {});

  const typedPath split = splitPathAny(text);
  auto entries = fsx_.fsxReaddir(split.dir);
  if (!entries) return setRemoteSug(seq, {});

  const std::string tail = base::toLowerAscii(split.tail);
  std::vector<std::string> list;
  for (const wire::DirEntry& entry : *entries) {
    if (list.size() == kMaxRemoteSuggestions) break;
    if (!entry.IsDir || !base::startsWith(base::toLowerAscii(entry.Name), tail)) continue;
    list.push_back(candidate(split, entry.Name));
  }
  // A single folder already typed in full leaves nothing to complete.
  if (list.size() == 1 && base::equalFoldAscii(list.front(), text)) list.clear();
  setRemoteSug(seq, std::move(list));
}

}  // namespace viewerapp
