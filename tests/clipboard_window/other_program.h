// Another program on the same X display, as the clipboard tests need one: xclip asking the
// clipboard's owner for one form, or holding a form itself (in the foreground, so the test can
// stop it and end it), and picture bytes to copy.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/text.h"
#include "platform/find_program.h"

namespace clipboardtest {

using namespace std::chrono_literals;

inline bool haveXclip() {
  const char* path = std::getenv("PATH");
  return !platform::findProgram("xclip", path != nullptr ? path : "").empty();
}

// PNG's signature and noise after it: the clipboard does not look inside, and noise does not
// shrink in anybody's buffers.
inline std::string pictureBytes(size_t size, unsigned seed) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  std::mt19937 random(seed);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(random()));
  return bytes;
}

// What the clipboard's owner gave xclip for one form.
struct Asked {
  bool served = false;  // false: refused, nobody holds the clipboard, or xclip failed
  std::string bytes;
  std::string why;  // xclip's words when not served
};

inline Asked askFor(std::string_view target) {
  auto run = base::runCapture({"xclip", "-selection", "clipboard", "-t", std::string(target), "-o"}, 20s);
  if (!run) return {.why = run.error().text()};
  if (!run->status.success()) return {.why = run->status.toString() + ": " + run->output};
  return {.served = true, .bytes = std::move(run->output)};
}

// The forms the owner lists (TARGETS), one per line as xclip prints them.
inline std::vector<std::string> formsOffered() {
  const Asked asked = askFor("TARGETS");
  if (!asked.served) return {};
  std::vector<std::string> forms = base::split(asked.bytes, "\n");
  std::erase(forms, "");
  return forms;
}

// xclip holding `bytes` as `target` in the foreground until it is ended (its destructor kills it).
inline std::unique_ptr<base::Process> holdWithXclip(std::string_view target, const std::string& bytes) {
  base::ProcessOptions options;
  options.argv = {"xclip", "-quiet", "-selection", "clipboard", "-t", std::string(target), "-i"};
  options.stdinMode = base::StdinMode::Pipe;
  options.output = base::OutputMode::Null;
  auto started = base::Process::spawn(std::move(options));
  EXPECT_TRUE(started) << started.error().text();
  if (!started) return nullptr;
  EXPECT_TRUE((*started)->writeStdin(bytes));
  (*started)->closeStdin();
  return std::move(*started);
}

}  // namespace clipboardtest
