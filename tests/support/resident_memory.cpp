#include "resident_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

namespace {

constexpr uint64_t kShadowBegin = 0x7fff8000;       // the sanitizer's shadow offset on x86-64
constexpr uint64_t kShadowEnd = 0x10007fff8000;     // past the shadow of the highest user address

}  // namespace

int64_t residentBytes(pid_t pid) {
  std::ifstream smaps("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/smaps");
  if (!smaps) return -1;
  int64_t kilobytes = 0;
  bool shadow = false;
  std::string line;
  while (std::getline(smaps, line)) {
    // A mapping's first line: "start-end perms offset device inode [path]", addresses in hex.
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash > 0 && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      const uint64_t start = std::stoull(line.substr(0, dash), nullptr, 16);
      shadow = start >= kShadowBegin && start < kShadowEnd;
      continue;
    }
    if (line.rfind("Rss:", 0) != 0 || shadow) continue;
    std::istringstream fields(line.substr(4));
    int64_t value = 0;
    if (fields >> value) kilobytes += value;
  }
  return kilobytes * 1024;
}

}  // namespace testsupport
