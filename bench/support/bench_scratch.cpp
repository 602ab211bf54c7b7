/*
 * Makes a temporary folder for a run and removes it with the object, and builds a theme state
 * whose file paths resolve into a given folder.
 */
#include "support/bench_scratch.h"

#include <stdlib.h>

#include <filesystem>

namespace benchsupport {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zvn-bench-XXXXXX").string();
  // path_ stays empty when mkdtemp fails, and the destructor then removes nothing.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<theme::ThemeState> darkSystemTheme(const std::string& dir) {
  theme::ThemeOptions options;
  options.dataPath = [dir](std::string_view name) { return dir + "/" + std::string(name); };
  options.probe = [] { return theme::Appearance::Dark; };
  return std::make_unique<theme::ThemeState>(options);
}

}  // namespace benchsupport
