// A small HTTP/1.1 client over libcurl: one blocking request at a time per call, with a whole-
// request time limit, cancellation through a stop token, and a cap on the reply body.
//
//   base::http::Client client({.timeout = 800ms, .proxy = ProxyUse::Never,
//                              .destination = Destination::LoopbackOnly});
//   auto reply = client.get("http://127.0.0.1:9150/api/status", stop);
//   if (reply && reply->status == 200) ... reply->body ...
//
// A Client is a set of options, not a connection: send() makes its own transfer, so one Client
// may be used from several tasks at once. Redirects are never followed, signals are never used
// (CURLOPT_NOSIGNAL), and only http and https are spoken (only https with Schemes::HttpsOnly). Errors read as in Go's client
// (`Get "http://127.0.0.1:9150/api/status": ...`) and wrap net::kErrTimeout when the time limit
// passed and net::kErrCanceled when the stop token fired.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace base::http {

// Reply bodies larger than this are cut (see Response::bodyTruncated).
inline constexpr size_t kDefaultMaxBodyBytes = size_t{4} << 20;  // 4 MiB

enum class ProxyUse {
  System,  // the usual proxy environment variables apply
  Never,   // never through a proxy (for requests that must stay on this machine)
};

enum class Destination {
  Any,
  LoopbackOnly,  // refuse any URL whose host is not a loopback IP literal, before connecting
};

enum class Schemes {
  HttpAndHttps,
  HttpsOnly,  // an http:// URL fails before anything is sent
};

struct ClientOptions {
  Duration timeout{0};  // the whole request, connect to last byte; zero means no limit
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  ProxyUse proxy = ProxyUse::System;
  Destination destination = Destination::Any;
  Schemes schemes = Schemes::HttpAndHttps;
  // PEM file of the certificate authorities to trust instead of the system's (and instead of
  // SSL_CERT_FILE); empty: the system's. Peer and host name are verified either way.
  std::string caFile;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Reads at most this much of the reply body (the client's cap applies when unset or larger).
  std::optional<size_t> maxBodyBytes;
  // The status line and headers must have arrived within this time (net::kErrTimeout).
  std::optional<Duration> headerTimeout;
};

struct Response {
  int status = 0;
  // The code and reason phrase, "409 Conflict"; a server that sends no phrase gets the
  // standard one.
  std::string statusLine;
  std::string body;
  // The body was longer than the cap: `body` holds its first bytes and the rest was not read.
  bool bodyTruncated = false;

  bool success() const { return status >= 200 && status <= 299; }
};

// A reply body longer than the cap, for callers that need the whole body ("http: ...").
extern const Error kErrBodyTooLarge;
// A URL that the client's destination rule refuses.
extern const Error kErrRefusedDestination;

// What stream() calls while the reply arrives, on the calling thread. onHead gets the status
// (body empty) once, before any body byte; returning false ends the transfer there. onBody gets
// each piece of the body (at most kStreamPieceBytes); returning false stops reading, which is not
// an error.
struct StreamHandlers {
  std::function<bool(const Response& head)> onHead;
  std::function<bool(std::string_view piece)> onBody;
};

inline constexpr size_t kStreamPieceBytes = 65536;

class Client {
 public:
  explicit Client(ClientOptions options = {});

  const ClientOptions& options() const { return options_; }

  Result<Response> send(const Request& request, std::stop_token stop = {}) const;
  Result<Response> get(std::string_view url, std::stop_token stop = {}) const;
  // method with a JSON body and "Content-Type: application/json".
  Result<Response> sendJSON(std::string_view method, std::string_view url, std::string body,
                            std::stop_token stop = {}) const;
  // The reply without its body (bodyTruncated: a handler stopped the transfer); the client's
  // body cap does not apply, the handlers keep what they want.
  Result<Response> stream(const Request& request, const StreamHandlers& handlers, std::stop_token stop = {}) const;

 private:
  Result<Response> perform(const Request& request, const StreamHandlers* handlers, std::stop_token stop) const;

  ClientOptions options_;
};

// The standard reason phrase of a status code ("Not Found"); "" for an unknown code.
std::string_view statusText(int code);

// The body as a whole, or kErrBodyTooLarge when it was cut.
Result<std::string_view> wholeBody(const Response& response);

}  // namespace base::http
