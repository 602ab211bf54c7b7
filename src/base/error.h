// Errors as values.
//
// An Error is an immutable, cheaply copied chain: a text and an optional wrapped cause. Its
// identity is the node it was made with, so a sentinel made once (kEOF, "host went offline")
// is recognised anywhere down a chain with is(), never by comparing texts.
//
//   inline const base::Error kHostOffline{"host went offline"};
//   base::Error e = base::errorf("dial %s: %w", addr, kHostOffline);
//   e.text();            // "dial 1.2.3.4:9150: host went offline"
//   e.is(kHostOffline);  // true
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

class Error {
 public:
  // A new error with its own identity. The text is lower case and starts with the component
  // ("ws: ...") by convention.
  explicit Error(std::string text);

  // An error whose full text is `text` and which wraps `cause` (kept for is()).
  static Error withCause(std::string text, const Error& cause);

  // "context: <cause text>", wrapping cause.
  static Error wrap(std::string_view context, const Error& cause);

  const std::string& text() const;

  // True when this error or any error it wraps is `target` (same identity).
  bool is(const Error& target) const;

  // The wrapped cause, or nullptr.
  const Error* cause() const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node);
  std::shared_ptr<const Node> node_;
};

// The end of a stream (a read after the peer closed cleanly).
extern const Error kEOF;

}  // namespace base
