// Files built into the program as byte arrays (fonts, licence texts), listed by the function that
// a component's zvn_embed step defines (cmake/ZvnEmbed.cmake). Immutable; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace base {

struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> bytes;

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// The file called `name` in `files`, or nullptr.
inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const EmbeddedFile& f : files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace base
