/*
 * Appends the path unchanged after the loopback address and port, so callers supply its leading
 * slash.
 */
#include "viewerapp/session/local_host.h"

#include "base/format.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

std::string localHostURL(std::string_view path) { return base::format("http://127.0.0.1:%d%s", kDefaultHostPort, path); }

}  // namespace viewerapp
