/*
 * Pins down how URL texts are split, refused and turned into what goes on the wire. Each table row
 * goes through parseUrl, and the accepted ones also through requestUri and dialAddress, which show
 * how the parts come together again for the request line and the connect. Query escaping is tested
 * apart, on plain values.
 */
#include <gtest/gtest.h>

#include "ws/dialer.h"
#include "ws/url.h"

namespace {

struct UrlCase {
  const char* text;
  const char* scheme;
  // As written in the text, with brackets, escapes and port kept but user info dropped.
  const char* host;
  // The host without brackets and port and with the zone unescaped: "[fe80::1%25eth0]:9150" gives
  // "fe80::1%eth0". dialAddress puts the brackets back.
  const char* hostname;
  const char* port;
  // An empty path becomes "/", and the fragment is left out. Escapes already present stay as they
  // are, while spaces and non-ASCII bytes get escaped: "/a b" becomes "/a%20b", but "/a%20b" does
  // not become "/a%2520b".
  const char* requestUri;
  const char* dialAddress;  // as dialled, with the default port filled in
};

TEST(WsUrl, PartsRequestUriAndDialAddress) {
  const UrlCase cases[] = {
      {"ws://relay.example/ws", "ws", "relay.example", "relay.example", "", "/ws", "relay.example:80"},
      {"wss://relay.example/relay", "wss", "relay.example", "relay.example", "", "/relay", "relay.example:443"},
      {"WSS://Relay.Example", "wss", "Relay.Example", "Relay.Example", "", "/", "Relay.Example:443"},
      {"http://1.2.3.4:9151/ws", "http", "1.2.3.4:9151", "1.2.3.4", "9151", "/ws", "1.2.3.4:9151"},
      {"https://h", "https", "h", "h", "", "/", "h:443"},
      {"ws://[::1]/x", "ws", "[::1]", "::1", "", "/x", "[::1]:80"},
      {"wss://[2001:db8::5]/x", "wss", "[2001:db8::5]", "2001:db8::5", "", "/x", "[2001:db8::5]:443"},
      {"ws://[fe80::1%25eth0]:9150/stream", "ws", "[fe80::1%25eth0]:9150", "fe80::1%eth0", "9150", "/stream",
       "[fe80::1%eth0]:9150"},
      {"ws://10.0.0.2:9150/stream?device=viewer-1&e2e=1&role=control", "ws", "10.0.0.2:9150", "10.0.0.2", "9150",
       "/stream?device=viewer-1&e2e=1&role=control", "10.0.0.2:9150"},
      {"ws://h/a%20b?q=%41", "ws", "h", "h", "", "/a%20b?q=%41", "h:80"},
      {"ws://h/a b?x=y z", "ws", "h", "h", "", "/a%20b?x=y%20z", "h:80"},
      {"ws://h/p?", "ws", "h", "h", "", "/p?", "h:80"},
      {"ws://h/p#frag", "ws", "h", "h", "", "/p", "h:80"},
      {"ws://user:secret@h:81/", "ws", "h:81", "h", "81", "/", "h:81"},
      {"ws://h/caf\xC3\xA9", "ws", "h", "h", "", "/caf%C3%A9", "h:80"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ws::parseUrl(c.text);
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->hostname, c.hostname);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->requestUri(), c.requestUri);
    // Comparing with lower case is enough, since parseUrl lowers the scheme: "WSS" is expected as
    // "wss" above.
    const bool tls = url->scheme == "wss" || url->scheme == "https";
    EXPECT_EQ(ws::dialAddress(*url, tls), c.dialAddress);
  }
}

// Control characters must be refused, not escaped: a raw CR LF in the text could otherwise start a
// new header line in the request.
TEST(WsUrl, RefusedTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"://h/", "missing protocol scheme"},
      {"ws://h:80x/", "invalid port \":80x\" after host"},
      {"ws://[::1/", "missing ']' in host"},
      {"ws://[::1]x/", "invalid port \"x\" after host"},
      {"ws://h/\r\nHost: evil", "invalid control character in URL"},
      {"ws://h\x7F/", "invalid control character in URL"},
      {"ws://a b/", "invalid character \" \" in host name"},
      {"ws://h/%zz", "invalid URL escape \"%zz\""},
      {"ws://h/?q=%4", "invalid URL escape \"%4\""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto url = ws::parseUrl(text);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().text(), error);
  }
}

// A space becomes "+", so a literal plus has to become "%2B" to stay distinct. Other text is
// escaped byte by byte: the two UTF-8 bytes C3 BC give "%C3%BC".
TEST(WsUrl, QueryValuesAreEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"viewer-0123456789abcdef", "viewer-0123456789abcdef"},
      {"a b&c=d?e/f#g%h+i", "a+b%26c%3Dd%3Fe%2Ff%23g%25h%2Bi"},
      {"Az09-_.~", "Az09-_.~"},
      {"\xC3\xBC\r\n", "%C3%BC%0D%0A"},
      {"", ""},
  };
  for (const auto& [value, escaped] : cases) EXPECT_EQ(ws::queryEscape(value), escaped) << value;
}

}  // namespace
