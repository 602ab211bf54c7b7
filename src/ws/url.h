// WebSocket URLs: "ws://host:port/path?query", "wss://[::1]/relay", with the parts the
// handshake needs (the host as written for the Host line, the host name for the TLS server
// name, the request URI for the request line).
//
// The rules follow the URL parser the product's peers use: the scheme is matched without
// regard to case, a bracketed IPv6 host may carry a zone written as "%25", the port must be
// digits, and a URL holding a control character is refused. Bytes that cannot appear in an
// HTTP request line (a blank, a non-ASCII byte) are percent-escaped in the request URI, so no
// URL can change the shape of the request.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ws {

struct Url {
  std::string scheme;    // lower case: "ws", "wss", "http", "https", or anything else given
  std::string host;      // as written, with brackets and port: "[::1]:9150", "relay.example"
  std::string hostname;  // without brackets and port; an IPv6 zone unescaped: "fe80::1%eth0"
  std::string port;      // digits, or "" when the URL names none
  std::string path;      // escaped form, "" when none
  std::string rawQuery;  // escaped form, without the "?"
  bool forceQuery = false;  // a "?" with nothing after it

  // The path ("/" when empty) and "?" plus the query when there is one.
  std::string requestUri() const;
};

// Errors name what is wrong ("missing protocol scheme", "invalid port \":x\" after host",
// "invalid control character in URL"); Dial wraps them as "ws: bad url %q: %w".
base::Result<Url> parseUrl(std::string_view text);

// A value escaped for a URL query: letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX" ("viewer 1/ü" -> "viewer+1%2F%C3%BC").
std::string queryEscape(std::string_view value);

}  // namespace ws
