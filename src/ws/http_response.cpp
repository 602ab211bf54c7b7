/*
 * Turns the bytes of a BufferedReader into an HttpResponse and decides whether it accepts a
 * WebSocket upgrade. readResponseHead comes first and fills the status and headers; readBodyPrefix
 * then goes on from the same reader and needs those fields to tell how the body is framed.
 * checkUpgrade reads nothing: it compares the parsed headers with the value acceptValue computes
 * from the key. Header lookups ignore case, and the functions share no state beyond the reader and
 * the response passed in.
 */
#include "ws/http_response.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "base/text.h"

namespace ws {

namespace {

bool isTokenByte(unsigned char c) {
  if (std::isalnum(c) != 0) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// The result is a view into `text`, so it lives no longer than the caller's string. Only space and
// tab go, the two blanks HTTP allows around a value.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "HTTP/1.1" and the like: "HTTP/", one or more digits, ".", one or more digits.
bool validVersion(std::string_view proto) {
  if (!base::startsWith(proto, "HTTP/")) return false;
  proto.remove_prefix(5);
  const size_t dot = proto.find('.');
  // Both sides of the dot need a digit here, because the lambda below accepts an empty part:
  // all_of is true for no characters.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == proto.size()) return false;
  const auto digits = [](std::string_view part) {
    return part.size() <= 3 && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(proto.substr(0, dot)) && digits(proto.substr(dot + 1));
}

// Whether any comma-separated token of any of the header's values equals `token` (any case).
bool hasToken(const HttpResponse& response, std::string_view name, std::string_view token) {
  // A list header may be repeated or joined by commas, so both forms are searched. "Connection:
  // keep-alive, Upgrade" splits into "keep-alive" and " Upgrade", and the second matches "upgrade"
  // once trimmed.
  for (const std::string& value : response.values(name)) {
    for (const std::string& part : base::split(value, ",")) {
      if (base::equalFoldAscii(trimBlanks(part), token)) return true;
    }
  }
  return false;
}

// Appends decoded chunks until the last chunk, the cap, or a bad or missing line. Whole chunks
// gathered before a failure stay in `body`. Trailers are left unread, so the reader is not
// positioned for another response afterwards.
void readChunkedPrefix(BufferedReader& reader, std::string& body) {
  while (body.size() < kMaxBodyKept) {
    auto sizeLine = reader.readLine(kMaxHeaderLine);
    if (!sizeLine) return;
    std::string_view digits = *sizeLine;
    // Chunk extensions after ';' are dropped: "1a;name=x" leaves "1a", which the loop below turns
    // into 1 * 16 + 10 = 26.
    digits = digits.substr(0, digits.find(';'));
    digits = trimBlanks(digits);
    // Eight hex digits reach at most 0xFFFFFFFF, so the multiplication below cannot overflow a
    // 32-bit or wider size_t.
    if (digits.empty() || digits.size() > 8) return;
    size_t chunk = 0;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return;
      chunk = chunk * 16 + static_cast<size_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    if (chunk == 0) return;
    // With 4000 bytes held and a chunk of 200, `take` is 96: the body ends exactly at the 4096 cap
    // and the rest of the chunk stays unread.
    const size_t take = std::min(chunk, kMaxBodyKept - body.size());
    const size_t old = body.size();
    body.resize(old + take);
    if (!reader.readFull(std::span<uint8_t>(reinterpret_cast<uint8_t*>(body.data()) + old, take))) {
      // Drops the whole chunk, since the resized tail may hold zero bytes that never came from the
      // peer.
      body.resize(old);
      return;
    }
    if (take < chunk) return;
    if (!reader.readLine(0)) return;  // the CR LF after the chunk
  }
}

}  // namespace

// `upper` is true at the start and again after each '-', so "ETAG" becomes "Etag". Other letters
// are lowered, not kept.
std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  if (!std::all_of(out.begin(), out.end(), [](char c) { return isTokenByte(static_cast<unsigned char>(c)); })) {
    return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// A missing header and one with an empty value both give ""; use values() where the difference
// matters.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::equalFoldAscii(key, name)) return value;
  }
  return {};
}

std::vector<std::string> HttpResponse::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers) {
    if (base::equalFoldAscii(key, name)) out.push_back(value);
  }
  return out;
}

base::Result<HttpResponse> readResponseHead(BufferedReader& reader) {
  HttpResponse response;
  ZVN_TRY(const std::string statusLine, reader.readLine(kMaxHeaderLine));
  const size_t space = statusLine.find(' ');
  if (space == std::string::npos) return base::fail(base::errorf("ws: malformed HTTP response %q", statusLine));
  response.proto = statusLine.substr(0, space);
  std::string_view status = statusLine;
  status.remove_prefix(space + 1);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  response.status = std::string(status);
  // The reason phrase is optional: for "HTTP/1.1 101" find gives npos and the code is the whole
  // rest. Digits '1', '0', '1' then make 100 + 0 + 1 = 101.
  const std::string_view code = status.substr(0, status.find(' '));
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return base::fail(base::errorf("ws: malformed HTTP status code %q", code));
  }
  response.statusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (!validVersion(response.proto)) {
    return base::fail(base::errorf("ws: malformed HTTP version %q", response.proto));
  }

  size_t total = statusLine.size();
  // `lines` starts at 1 for the status line, so 127 header lines pass and the 128th fails. Folded
  // lines count too, and the check comes before anything is stored.
  for (size_t lines = 1;; ++lines) {
    ZVN_TRY(std::string line, reader.readLine(kMaxHeaderLine));
    if (line.empty()) break;
    total += line.size() + 2;
    if (total > kMaxHeaderBytes || lines >= kMaxHeaderLines) {
      return base::fail(base::errorf("ws: HTTP response headers over %d bytes or %d lines", kMaxHeaderBytes,
                                     kMaxHeaderLines));
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the value above it.
      if (response.headers.empty()) return base::fail(base::errorf("ws: malformed MIME header line: %q", line));
      std::string& value = response.headers.back().second;
      value += ' ';
      value += trimBlanks(line);
      continue;
    }
    // Without a colon `name` is the whole line, and the npos test below refuses it before colon +
    // 1 is used. A blank before the colon is refused as well, as it is no token byte.
    const size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon);
    if (colon == std::string::npos || name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return isTokenByte(static_cast<unsigned char>(c)); })) {
      return base::fail(base::errorf("ws: malformed MIME header line: %q", line));
    }
    response.headers.emplace_back(canonicalHeaderName(name), std::string(trimBlanks(std::string_view(line).substr(colon + 1))));
  }
  return response;
}

void readBodyPrefix(BufferedReader& reader, HttpResponse& response) {
  response.body.clear();
  // No body: informational answers, 204 and 304.
  if (response.statusCode < 200 || response.statusCode == 204 || response.statusCode == 304) return;
  // Chunked framing is looked at before Content-Length and wins when both are present.
  if (hasToken(response, "Transfer-Encoding", "chunked")) {
    readChunkedPrefix(reader, response.body);
    return;
  }
  // Without a length the body runs to the end of the stream, which a server that keeps the
  // connection open would make us wait for until the handshake limit: only what already came
  // with the answer is kept.
  size_t want = std::min(reader.buffered(), kMaxBodyKept);
  // A stated length replaces the buffered amount, so the loop below may wait for bytes still to
  // come. A length that is negative or no number leaves the body empty.
  if (const std::string length = response.header("Content-Length"); !length.empty()) {
    const auto parsed = base::parseInt(trimBlanks(length));
    if (!parsed || *parsed < 0) return;
    want = static_cast<size_t>(std::min<long long>(*parsed, static_cast<long long>(kMaxBodyKept)));
  }
  response.body.resize(want);
  size_t done = 0;
  while (done < want) {
    auto got = reader.read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(response.body.data()) + done, want - done));
    if (!got) break;
    done += *got;
  }
  // Cuts off what was never filled: if 100 bytes were wanted and the stream ended after 40, 40
  // remain.
  response.body.resize(done);
}

// `key` is the header text as sent, not its decoded bytes. The 20-byte SHA-1 digest becomes 28
// base64 characters; a failed digest gives "", which checkUpgrade refuses.
std::string acceptValue(std::string_view key) {
  std::string input(key);
  input += kAcceptGuid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  return base::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

base::Status checkUpgrade(const HttpResponse& response, std::string_view key) {
  if (response.statusCode != 101) return base::fail(base::errorf("ws: server answered %s", response.status));
  if (!hasToken(response, "Upgrade", "websocket") || !hasToken(response, "Connection", "upgrade")) {
    return base::fail(base::Error("ws: 101 without the upgrade headers — not a WebSocket server"));
  }
  const std::string expected = acceptValue(key);
  // The empty test matters because header() gives "" for an absent header, which would equal a
  // failed digest. The value is compared with case, as base64 requires.
  if (expected.empty() || response.header("Sec-WebSocket-Accept") != expected) {
    return base::fail(base::Error("ws: Sec-WebSocket-Accept does not match the key we sent"));
  }
  return base::ok();
}

}  // namespace ws
