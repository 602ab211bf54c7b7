#include "viewerapp/session/peer_prefs.h"

#include "base/json.h"

namespace viewerapp {

namespace {

// Whether a text's stored form fits in `limit` bytes; a text longer than that is not encoded at all.
bool fitsStored(std::string_view text, size_t limit) { return text.size() <= limit && storedTextBytes(text) <= limit; }

}  // namespace

size_t storedTextBytes(std::string_view text) {
  // Written as the files are: invalid UTF-8 replaced, nothing but controls, quotes and
  // backslashes escaped.
  return base::Json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

GrantKept keepGrant(TextMap& grants, const std::string& name, const std::string& token) {
  if (!fitsStored(token, kMaxGrantTokenBytes)) return GrantKept::TooLong;
  auto own = grants.find(name);
  if (own != grants.end()) {
    own->second = token;
    return GrantKept::Kept;
  }
  if (grants.size() >= kMaxGrants) return GrantKept::Full;
  grants.emplace(name, token);
  return GrantKept::Kept;
}

bool rememberRemoteFolder(TextMap& remotePaths, const std::string& host, const std::string& path) {
  if (!fitsStored(path, kMaxRememberedPathBytes)) return false;
  auto own = remotePaths.find(host);
  if (own != remotePaths.end()) {
    own->second = path;
    return true;
  }
  if (remotePaths.size() >= kMaxRememberedFolders) return false;
  remotePaths.emplace(host, path);
  return true;
}

}  // namespace viewerapp
