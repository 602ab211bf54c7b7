// Set-up the window benchmarks share: a private folder for the files a run writes, removed at
// the end, and a theme state that keeps its file there and sees a dark system.
#pragma once

#include <memory>
#include <string>

#include "theme/theme_state.h"

namespace benchsupport {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A theme state of its own whose theme file lives in `dir`, on a system that looks dark.
std::unique_ptr<theme::ThemeState> darkSystemTheme(const std::string& dir);

}  // namespace benchsupport
