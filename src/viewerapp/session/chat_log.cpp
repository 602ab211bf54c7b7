/*
 * Appends a line by building a new list from the old one's tail.
 */
#include "viewerapp/session/chat_log.h"

#include <algorithm>
#include <utility>

namespace viewerapp {

chatLog chatLog::with(chatLine line, size_t keep) const {
  // The new line takes one place: at 300 lines, keep 300 retains 299 old ones.
  const size_t kept = std::min(size(), keep > 0 ? keep - 1 : 0);
  auto next = std::make_shared<lineList>();
  next->reserve(kept + 1);
  // A null lines_ gives kept 0, so it is not dereferenced.
  if (kept > 0) next->insert(next->end(), lines_->end() - std::ptrdiff_t(kept), lines_->end());
  next->push_back(std::make_shared<const chatLine>(std::move(line)));
  chatLog out;
  out.lines_ = std::move(next);
  return out;
}

}  // namespace viewerapp
