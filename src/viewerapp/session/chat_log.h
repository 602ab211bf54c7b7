// chatLog: the chat as the session keeps it and every frame draws it, one immutable list of lines
// shared by the session and the frames. A new line makes a new list that shares the lines it
// keeps (pointers, never the texts, each up to 64 KiB), and whoever holds the old list still
// reads it unchanged: a frame's copy of a chat of 300 long lines is one pointer taken under the
// session's lock, and a line's text is copied once, when it arrives.
//
//   chat = chat.with(std::move(line), kChatLines);   // a new list; past the limit the oldest goes
//   for (size_t i = 0; i < chat.size(); ++i) draw(chat[i]);
//
// Thread: a value; copies may be read on any thread (the lists they share are never written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace viewerapp {

// One line of the chat.
struct chatLine {
  std::string from;
  std::string text;
  int64_t ts = 0;       // Unix seconds, as the sender stamped it
  bool fromHost = false;
  bool self = false;    // written by this viewer
  bool operator==(const chatLine&) const = default;
};

class chatLog {
 public:
  chatLog() = default;

  // This chat with `line` after its last, keeping only the newest `keep` lines (the new one
  // always). This chat is left as it was.
  chatLog with(chatLine line, size_t keep) const;

  size_t size() const { return lines_ ? lines_->size() : 0; }
  bool empty() const { return size() == 0; }
  const chatLine& operator[](size_t i) const { return *(*lines_)[i]; }
  const chatLine& front() const { return *lines_->front(); }
  const chatLine& back() const { return *lines_->back(); }

  // Whether two copies share one list (a copy made without copying a line).
  bool sharesWith(const chatLog& other) const { return lines_ == other.lines_; }
  // Whether line i here and line j of `other` are one stored line (its text never copied).
  bool sameLine(size_t i, const chatLog& other, size_t j) const { return (*lines_)[i] == (*other.lines_)[j]; }

 private:
  using lineList = std::vector<std::shared_ptr<const chatLine>>;
  std::shared_ptr<const lineList> lines_;  // null: no line yet
};

}  // namespace viewerapp
