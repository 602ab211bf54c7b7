// Test helpers: a private temporary folder removed afterwards, and an environment variable set
// for the length of a scope.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// The short parent for folders whose paths a test draws.
inline constexpr const char* kShortTempParent = "/tmp";

class TempDir {
 public:
  // In the system's temporary folder ($TMPDIR, else "/tmp").
  TempDir();
  // In `parent`: a test that draws paths and expects them to fit makes its folder where the path
  // stays short, whatever $TMPDIR is.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ScopedEnv {
 public:
  // value nullopt unsets the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
