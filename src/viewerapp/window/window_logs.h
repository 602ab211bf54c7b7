// The files a desk window writes about itself: the window-mode log named by QVR_WINLOG (one line
// per configuration event) and "viewer-crash.log" (one line per window that ended with an
// error). Every failure is ignored: these are notes for a person, never in the way.
//
// Pure formatting plus small appends; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace viewerapp {

inline constexpr const char* kCrashLogName = "viewer-crash.log";
inline constexpr const char* kWinLogVariable = "QVR_WINLOG";

// "<ms> mode=<mode> size=<w>x<h>\n".
std::string winLogLine(int64_t unixMillis, std::string_view mode, int width, int height);
// Appends to the file (created 0644); failures are ignored.
void appendWinLog(const std::string& path, std::string_view line);

// "YYYY-MM-DD HH:MM:SS window destroyed: <error>\n" in local time.
std::string crashLine(std::time_t at, std::string_view error);
// Appends to the file, creating it with mode 0600 (its folder is not created); failures are
// ignored.
void appendCrashLog(const std::string& path, std::string_view line);
// "viewer-crash.log" in the folder "ZVN" of the user's configuration folder; "" when unknown.
std::string defaultCrashLogPath();

}  // namespace viewerapp
