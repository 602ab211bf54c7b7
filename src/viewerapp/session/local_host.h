// Where the local host program's service answers: plain HTTP on the loopback address, at the
// local host program's port (kDefaultHostPort, 9150).
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

// "http://127.0.0.1:9150" followed by the path.
std::string localHostURL(std::string_view path);

}  // namespace viewerapp
