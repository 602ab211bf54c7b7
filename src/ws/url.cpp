/*
 * Splits a URL into its parts and makes them fit to send, and escapes single query values.
 * parseUrl narrows one view step by step: it drops the fragment, then takes off the scheme, the
 * query and the authority, and what remains is the path. Path and query go through escapePart, the
 * authority through parseHost, and Url::requestUri later joins path and query again. A missing
 * scheme or host is no error here: "/chat" parses to a path alone, so a caller that needs them
 * must check.
 */
#include "ws/url.h"

#include <cctype>

#include "base/format.h"
#include "base/text.h"

namespace ws {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a path or query may carry as they are; everything else is percent-escaped.
bool isPlainUrlByte(unsigned char c, bool inQuery) {
  if (std::isalnum(c) != 0) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
    case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
      return true;
    // parseUrl cuts at the first '?', so a later one belongs to the query and may stay: "/a?b?c"
    // has the query "b?c".
    case '?':
      return inQuery;
    default:
      return false;
  }
}

// Checks the percent escapes and escapes every byte that may not stand as it is.
base::Result<std::string> escapePart(std::string_view raw, bool inQuery) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '%') {
      if (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2])) {
        return base::fail(base::errorf("invalid URL escape %q", raw.substr(i, 3)));
      }
      // A valid escape is copied as written, so "%2f" neither becomes "%252f" nor changes case.
      out.append(raw.substr(i, 3));
      i += 2;
      continue;
    }
    if (isPlainUrlByte(c, inQuery)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Byte 0xE9 gives 0xE9 >> 4 = 14, 'E', and 0xE9 & 0x0F = 9, hence "%E9". `c` is unsigned, so
    // both indexes stay within 0 to 15.
    out.push_back('%');
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0x0F]);
  }
  return out;
}

// Brackets and '%' pass here because they are legal in an IPv6 literal; parseHost refuses them
// elsewhere.
bool validHostByte(unsigned char c) {
  if (std::isalnum(c) != 0) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
    case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '[': case ']':
    case '%':
      return true;
    default:
      return false;
  }
}

// The argument is empty or begins with ':'. A lone ":" is accepted and means an empty port.
base::Status checkPort(std::string_view portWithColon) {
  if (portWithColon.empty()) return base::ok();
  for (char c : portWithColon.substr(1)) {
    if (c < '0' || c > '9') return base::fail(base::errorf("invalid port %q after host", portWithColon));
  }
  return base::ok();
}

// Fills host, hostname and port from the authority's host part.
base::Status parseHost(std::string_view host, Url& url) {
  for (char c : host) {
    if (!validHostByte(static_cast<unsigned char>(c))) {
      return base::fail(base::errorf("invalid character %q in host name", std::string_view(&c, 1)));
    }
  }
  url.host = std::string(host);
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return base::fail(base::Error("missing ']' in host"));
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      return base::fail(base::errorf("invalid port %q after host", after));
    }
    ZVN_TRY_VOID(checkPort(after));
    // For "[fe80::1%25eth0]:8443" the inside is "fe80::1%25eth0", the hostname becomes
    // "fe80::1%eth0" and the port "8443", while url.host keeps the original spelling.
    std::string_view inside = host.substr(1, close - 1);
    // A zone is written "%25eth0" inside the brackets.
    std::string hostname;
    if (const size_t zone = inside.find("%25"); zone != std::string_view::npos) {
      hostname = std::string(inside.substr(0, zone)) + "%" + std::string(inside.substr(zone + 3));
    } else {
      hostname = std::string(inside);
    }
    // Catches a zone written with a bare '%': "[fe80::1%eth0]" fails and the message quotes
    // "%eth0".
    if (hostname.find('%') != std::string::npos && inside.find("%25") == std::string_view::npos) {
      return base::fail(base::errorf("invalid URL escape %q", inside.substr(inside.find('%'))));
    }
    url.hostname = std::move(hostname);
    url.port = after.empty() ? "" : std::string(after.substr(1));
    return base::ok();
  }
  // Outside a leading bracket these three characters have no meaning; the message names the first
  // one found.
  if (host.find_first_of("[]%") != std::string_view::npos) {
    const char bad = host[host.find_first_of("[]%")];
    return base::fail(base::errorf("invalid character %q in host name", std::string_view(&bad, 1)));
  }
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) {
    url.hostname = std::string(host);
    return base::ok();
  }
  ZVN_TRY_VOID(checkPort(host.substr(colon)));
  url.hostname = std::string(host.substr(0, colon));
  url.port = std::string(host.substr(colon + 1));
  return base::ok();
}

}  // namespace

// Takes a raw value, not an escaped one: '%' itself is escaped, so a second pass would change the
// text. Since a space becomes '+', a real '+' must become "%2B"; "a b&c" gives "a+b%26c".
std::string queryEscape(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return out;
}

std::string Url::requestUri() const {
  std::string uri = path.empty() ? "/" : path;
  if (forceQuery || !rawQuery.empty()) {
    uri += '?';
    uri += rawQuery;
  }
  return uri;
}

base::Result<Url> parseUrl(std::string_view text) {
  // Runs over the whole text, so a control byte is refused even in the fragment dropped next, and
  // is not quietly percent-escaped in a path.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return base::fail(base::Error("invalid control character in URL"));
  }
  Url url;
  std::string_view rest = text;
  // The fragment goes first, so that a '?' or '/' behind the '#' is not taken for a query or a
  // path.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  // The scheme: a letter, then letters, digits, '+', '-' or '.', up to the first ':'.
  size_t schemeEnd = 0;
  for (; schemeEnd < rest.size(); ++schemeEnd) {
    const auto c = static_cast<unsigned char>(rest[schemeEnd]);
    if (std::isalpha(c) != 0) continue;
    if ((std::isdigit(c) != 0 || c == '+' || c == '-' || c == '.') && schemeEnd > 0) continue;
    break;
  }
  // Only a ':' that ends the scan marks a scheme, so "/a:b" has none. "localhost:8080" does:
  // scheme "localhost", path "8080" and no host, because there is no "//".
  if (schemeEnd < rest.size() && rest[schemeEnd] == ':') {
    if (schemeEnd == 0) return base::fail(base::Error("missing protocol scheme"));
    url.scheme = base::toLowerAscii(rest.substr(0, schemeEnd));
    rest = rest.substr(schemeEnd + 1);
  }

  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    ZVN_TRY(url.rawQuery, escapePart(query, /*inQuery=*/true));
    url.forceQuery = query.empty();
    rest = rest.substr(0, question);
  }

  if (base::startsWith(rest, "//")) {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Credentials in the authority are not sent by this client; only the host counts.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    ZVN_TRY_VOID(parseHost(authority, url));
  }
  // `rest` is now empty or, after an authority, starts with '/'. An empty path stays empty here;
  // requestUri supplies the "/".
  ZVN_TRY(url.path, escapePart(rest, /*inQuery=*/false));
  return url;
}

}  // namespace ws
