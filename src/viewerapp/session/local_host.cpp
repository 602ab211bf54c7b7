#include "viewerapp/session/local_host.h"

#include "base/format.h"

namespace viewerapp {

std::string localHostURL(std::string_view path) { return base::format("http://127.0.0.1:%d%s", kLocalHostPort, path); }

}  // namespace viewerapp
