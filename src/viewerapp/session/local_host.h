// Where the local host program's service answers: plain HTTP on the loopback address, port 9150.
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

inline constexpr int kLocalHostPort = 9150;

// "http://127.0.0.1:9150" followed by the path.
std::string localHostURL(std::string_view path);

}  // namespace viewerapp
