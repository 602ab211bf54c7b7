/*
 * Each error is a shared pointer to an immutable node, so a copy shares the node and with it the
 * identity. A node holds its cause as another such pointer, which keeps the chain alive.
 */
#include "base/error.h"

#include <optional>

namespace base {

struct Error::Node {
  std::string text;
  std::optional<Error> cause;
};

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text), std::nullopt})) {}

Error::Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

Error Error::withCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(Node{std::move(text), cause}));
}

Error Error::wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.text();
  return withCause(std::move(text), cause);
}

const std::string& Error::text() const { return node_->text; }

const Error* Error::cause() const { return node_->cause ? &*node_->cause : nullptr; }

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Compares node addresses: two errors built from equal texts differ, while copies of one
    // match.
    if (e->node_ == target.node_) return true;
  }
  return false;
}

const Error kEOF{"EOF"};

}  // namespace base
