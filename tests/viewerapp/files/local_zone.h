// The local time zone of the test process set for the length of a scope (TZ, then tzset).
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace viewerapp {

class localZone {
 public:
  explicit localZone(const std::string& zone) {
    env_.emplace("TZ", zone);
    ::tzset();
  }
  ~localZone() {
    env_.reset();  // TZ as it was
    ::tzset();
  }
  localZone(const localZone&) = delete;
  localZone& operator=(const localZone&) = delete;

 private:
  std::optional<testsupport::ScopedEnv> env_;
};

}  // namespace viewerapp
