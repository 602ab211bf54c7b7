/*
 * Carries out HTTP requests with libcurl and returns the reply, or an Error whose text starts with
 * the method and URL. get, sendJSON, send and stream all end in perform, which sets up fresh
 * handles and drives the transfer in a poll loop on the calling thread. From inside that loop
 * libcurl calls onHeader and onBody, which record what they see in a Transfer. After the loop,
 * perform reads that record to tell a complete reply from a deliberate cut, a timeout or a
 * cancellation. A stop request may come from another thread; it sets a flag and wakes the loop.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/net/address.h"
#include "base/net/errors.h"
#include "base/text.h"

namespace base::http {

// Attached as causes under more detailed messages. Too large a body becomes an error only in
// wholeBody; send itself returns the cut body with bodyTruncated set.
const Error kErrBodyTooLarge{"http: response body too large"};
const Error kErrRefusedDestination{"http: destination refused"};

namespace {

// libcurl's global set-up is not safe to run twice at once; do it once for the process.
void initCurlOnce() {
  static std::once_flag once;
  // A caller that arrives during the first run waits for it to end, so none goes on with libcurl
  // half set up.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr hold libcurl's objects, so each early return in checkLoopback and
// perform releases them with the matching call.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// What the callbacks fill while a transfer runs (on the calling thread only).
struct Transfer {
  // Stays empty when handlers are set, since the pieces then go straight to them. Otherwise it
  // never grows beyond `cap`.
  std::string body;
  size_t cap = 0;
  bool truncated = false;
  // Empty when the server sent no phrase, as with HTTP/2; headOf then takes one from statusText.
  std::string reason;
  bool sawStatusLine = false;
  bool finalStatus = false;   // the last status line was not an interim 1xx one
  bool headersDone = false;   // the blank line after a final status line arrived
  // Streaming: the handlers, the transfer's handle, and whether onHead has been called.
  const StreamHandlers* handlers = nullptr;
  // Borrowed from perform, which owns the handle; deliverHead needs it to read the status code
  // while the transfer is still running.
  CURL* easy = nullptr;
  bool headDelivered = false;
  // Tells perform that a write error was the handler's wish and not a failure.
  bool stoppedByHandler = false;
};

// Builds the reply without its body. A code that has no phrase from either source gives the bare
// number, such as "599", without a trailing space.
Response headOf(CURL* easy, const Transfer& transfer) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  Response response;
  response.status = static_cast<int>(code);
  std::string reason = transfer.reason.empty() ? std::string(statusText(response.status)) : transfer.reason;
  response.statusLine = reason.empty() ? format("%d", response.status) : format("%d %s", response.status, reason);
  return response;
}

// Calls onHead once; false when the handler ends the transfer.
bool deliverHead(Transfer& transfer) {
  if (transfer.headDelivered) return true;
  // Set before the call, so onHead runs at most once even when it refuses. A handler set without
  // onHead counts as agreeing.
  transfer.headDelivered = true;
  if (!transfer.handlers->onHead || transfer.handlers->onHead(headOf(transfer.easy, transfer))) return true;
  transfer.stoppedByHandler = true;
  return false;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer->handlers != nullptr) {
    // The first piece of body brings out the head, so onHead always runs before onBody. Returning
    // 0 makes libcurl end the transfer with CURLE_WRITE_ERROR, which perform recognises by
    // stoppedByHandler.
    if (!deliverHead(*transfer)) return 0;
    if (transfer->handlers->onBody && !transfer->handlers->onBody(std::string_view(data, length))) {
      transfer->stoppedByHandler = true;
      return 0;
    }
    return length;
  }
  // Cannot wrap around, because the body never exceeds the cap. With a cap of 10 and 8 bytes held,
  // a piece of 5 adds 2 and marks the body as cut; a body of exactly 10 bytes is not marked.
  const size_t room = transfer->cap - transfer->body.size();
  if (length > room) {
    transfer->body.append(data, room);
    transfer->truncated = true;
    return 0;  // anything but `length` ends the transfer: the rest is never read
  }
  transfer->body.append(data, length);
  return length;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 409 Conflict"); an interim
// "100 Continue" is replaced by the final one.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  // libcurl passes one header line per call, including the status line and the closing blank line.
  // In "HTTP/1.1 409 Conflict" the spaces at 8 and 12 frame the code, and the rest is the reason.
  if (startsWith(line, "HTTP/")) {
    transfer->sawStatusLine = true;
    transfer->reason.clear();
    const size_t codeStart = line.find(' ');
    // A code starting with '1' is interim, and another status line follows. A line without a code
    // is taken as final.
    transfer->finalStatus = codeStart == std::string_view::npos || line.substr(codeStart + 1, 1) != "1";
    if (codeStart != std::string_view::npos) {
      const size_t reasonStart = line.find(' ', codeStart + 1);
      if (reasonStart != std::string_view::npos) transfer->reason = std::string(trimSpace(line.substr(reasonStart + 1)));
    }
  } else if (trimSpace(line).empty() && transfer->finalStatus) {
    // Ends the wait that headerTimeout limits. The blank line after an interim reply does not
    // count, so a "100 Continue" cannot lift the limit early.
    transfer->headersDone = true;
  }
  // Any other value would make libcurl abort the transfer.
  return length;
}

// "GET" -> "Get", as Go's client names the method in its errors.
std::string goMethodName(std::string_view method) {
  std::string name = toLowerAscii(method);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Passes only a URL whose host parses as an IP address and is a loopback one. Each refusal has
// kErrRefusedDestination as its cause, including a URL that cannot be parsed.
Status checkLoopback(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // With no flags given, libcurl's parser does not guess a scheme, so a URL without one is refused
  // here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return fail(Error::withCause(format("http: %q is not a valid URL", url), kErrRefusedDestination));
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return fail(Error::withCause(format("http: %q names no host", url), kErrRefusedDestination));
  // The host text is allocated by libcurl and must go back through curl_free, so it is copied
  // first.
  std::string hostText(host);
  curl_free(host);
  // libcurl returns an IPv6 host with its brackets; "[::1]" becomes "::1" for parseIp.
  if (hostText.size() >= 2 && hostText.front() == '[' && hostText.back() == ']') hostText = hostText.substr(1, hostText.size() - 2);
  auto address = net::Address::parseIp(hostText);
  if (!address || !address->isLoopback())
    return fail(Error::withCause(format("http: %q is not on this machine", url), kErrRefusedDestination));
  return ok();
}

// Zero stands for "no limit", and perform then sets no timeout. Rounding up keeps a tiny limit
// from turning into none: 1 µs becomes 1 ms. The cap of one day, 86,400,000 ms, also fits a 32-bit
// long.
long timeoutMillis(Duration timeout) {
  if (timeout <= Duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<long>(std::min<int64_t>(ms, 24LL * 3600 * 1000));
}

}  // namespace

Client::Client(ClientOptions options) : options_(options) { initCurlOnce(); }

Result<Response> Client::get(std::string_view url, std::stop_token stop) const {
  Request request;
  request.url = std::string(url);
  return send(request, std::move(stop));
}

// The body is sent as given; nothing here checks that it is JSON.
Result<Response> Client::sendJSON(std::string_view method, std::string_view url, std::string body,
                                  std::stop_token stop) const {
  Request request;
  request.method = std::string(method);
  request.url = std::string(url);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return send(request, std::move(stop));
}

Result<Response> Client::send(const Request& request, std::stop_token stop) const {
  // Without handlers the body is collected in the Response, up to the cap.
  return perform(request, nullptr, std::move(stop));
}

Result<Response> Client::stream(const Request& request, const StreamHandlers& handlers, std::stop_token stop) const {
  return perform(request, &handlers, std::move(stop));
}

Result<Response> Client::perform(const Request& request, const StreamHandlers* handlers, std::stop_token stop) const {
  const std::string label = format("%s %q", goMethodName(request.method), request.url);
  // Checked before any handle exists, so a refused URL causes no network traffic.
  if (options_.destination == Destination::LoopbackOnly) {
    if (auto checked = checkLoopback(request.url); !checked) return fail(checked.error());
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  // Declared after the easy handle and therefore destroyed before it.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(format("%s: http: cannot make a transfer", label));

  Transfer transfer;
  transfer.handlers = handlers;
  transfer.easy = easy.get();
  // A request can lower the client's limit but not raise it: with a client limit of 1000, a
  // request for 500 gets 500 and one for 5000 gets 1000.
  transfer.cap = std::min(options_.maxBodyBytes, request.maxBodyBytes.value_or(options_.maxBodyBytes));
  // Starts out empty so that the error path can tell whether libcurl wrote a message.
  char errorText[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    // Append returns the head of the list, for a list already begun the same pointer as before.
    // The old ownership must be released first, or reset would free the list it is about to hold.
    // On failure the old list stays valid and owned.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
  // A name with nothing after the colon tells libcurl to leave out its own header of that name.
  addHeader("Expect:");  // no "100-continue" round trip before a body

  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not go well with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, options_.schemes == Schemes::HttpsOnly ? "https" : "http,https");
  // A redirect is returned to the caller as its 3xx reply. Following it could lead to a host that
  // checkLoopback has not seen, as only the first URL is checked.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  // libcurl keeps the pointer and does not copy the list, so `headers` has to outlive the
  // transfer.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // Limits the whole transfer, body included, while request.headerTimeout covers only the wait for
  // the headers.
  if (const long ms = timeoutMillis(options_.timeout); ms > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, ms);
  // libcurl takes this size as a wish, not an order, so handlers must accept pieces of other
  // lengths.
  if (handlers != nullptr) curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(kStreamPieceBytes));
  // The caller's own authorities, else the trust store OpenSSL itself would use when these are
  // set (a test's own CA, a site's bundle).
  if (!options_.caFile.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, options_.caFile.c_str());
  else if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0')
    curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
  if (const char* caDir = std::getenv("SSL_CERT_DIR"); caDir != nullptr && *caDir != '\0')
    curl_easy_setopt(handle, CURLOPT_CAPATH, caDir);
  // Left alone, libcurl takes a proxy from environment variables; "*" exempts all hosts from
  // proxying.
  if (options_.proxy == ProxyUse::Never) {
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  }
  const std::string method = request.method.empty() ? "GET" : request.method;
  if (request.body) {
    // An explicit size lets the body contain zero bytes. libcurl does not copy the data of
    // CURLOPT_POSTFIELDS, so the request must stay unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    // Setting the post fields already makes it a POST; for PUT and the like only the method word
    // is replaced.
    if (method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    // HEAD needs this option and not just a custom method word, or libcurl would wait for a body
    // that never comes.
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return fail(format("%s: http: cannot start the transfer", label));

  // The callback may run on another thread; curl_multi_wakeup is the one call meant for that.
  std::atomic<bool> canceled{false};
  CURLM* multiHandle = multi.get();
  CURLcode outcome = CURLE_OK;
  bool finished = false;
  bool headersLate = false;
  // A plain time point, read only with a limit: GCC 12 warned that an optional's value, read
  // only once set, may be uninitialised.
  const bool headerLimit = request.headerTimeout.has_value();
  // Fixed once before the loop, so connecting and sending the request count against the header
  // limit too.
  const auto headerDeadline =
      headerLimit ? std::chrono::steady_clock::now() + *request.headerTimeout : std::chrono::steady_clock::time_point{};
  {
    // The inner block matters: the stop_callback's destructor waits for a callback running on
    // another thread, so none can touch the multi handle after the block. If the stop was
    // requested earlier, the callback runs right here and the loop ends after its first pass.
    std::stop_callback onStop(stop, [&canceled, multiHandle] {
      // Stored before the wake-up, so the woken loop finds the flag set. A wake-up sent while the
      // loop is not polling makes the next poll return at once, so it is not lost.
      canceled.store(true);
      curl_multi_wakeup(multiHandle);
    });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multiHandle, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          // Copied now, because the message does not outlive the removal of the handle.
          outcome = message->data.result;
          finished = true;
        }
      }
      // A transfer that finished in this pass counts as finished even if a stop came at the same
      // time, since `finished` is looked at first below.
      if (finished || running == 0 || canceled.load()) break;
      // Only an upper bound; network activity or a wake-up ends the poll sooner.
      int pollMillis = 1000;
      if (headerLimit && !transfer.headersDone) {
        // Rounded up, so that 0.4 ms left polls for 1 ms and is not yet taken as expired. With 250
        // ms left the poll is shortened from 1000 to 250.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(headerDeadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          headersLate = true;
          break;
        }
        pollMillis = static_cast<int>(std::min<int64_t>(pollMillis, left.count()));
      }
      curl_multi_poll(multiHandle, nullptr, 0, pollMillis, nullptr);
    }
  }
  // Detached before either handle is cleaned up. The easy handle itself stays valid, and headOf
  // still reads the status code from it.
  curl_multi_remove_handle(multiHandle, handle);

  if (!finished) {
    if (headersLate)
      return fail(Error::withCause(format("%s: %s (awaiting response headers)", label, net::kErrTimeout.text()),
                                   net::kErrTimeout));
    if (canceled.load()) return fail(Error::withCause(format("%s: %s", label, net::kErrCanceled.text()), net::kErrCanceled));
    return fail(format("%s: http: the transfer stopped", label));
  }
  // A write error that onBody caused on purpose is not a failure: the caller gets a normal
  // Response with bodyTruncated set. Any other write error is reported.
  const bool cut = outcome == CURLE_WRITE_ERROR && (transfer.truncated || transfer.stoppedByHandler);
  if (outcome != CURLE_OK && !cut) {
    // libcurl's own message is the more exact one but can be missing; the general text for the
    // code then takes its place.
    const std::string detail = errorText[0] != '\0' ? std::string(trimSpace(errorText)) : curl_easy_strerror(outcome);
    if (outcome == CURLE_OPERATION_TIMEDOUT)
      return fail(Error::withCause(format("%s: %s (%s)", label, net::kErrTimeout.text(), detail), net::kErrTimeout));
    return fail(format("%s: %s", label, detail));
  }

  if (handlers != nullptr) {
    // A reply without a body byte still shows its head.
    if (!transfer.headDelivered) (void)deliverHead(transfer);
    Response response = headOf(handle, transfer);
    response.bodyTruncated = transfer.stoppedByHandler;
    return response;
  }
  Response response = headOf(handle, transfer);
  response.body = std::move(transfer.body);
  response.bodyTruncated = transfer.truncated;
  return response;
}

// The returned view points into the response, so it is valid only while that object lives
// unchanged. A body cut by send holds exactly the cap, which makes its size the limit named in the
// message.
Result<std::string_view> wholeBody(const Response& response) {
  if (response.bodyTruncated)
    return fail(Error::withCause(format("http: response body exceeds %d bytes", response.body.size()), kErrBodyTooLarge));
  return std::string_view(response.body);
}

// Gives an empty text for a code not listed, which headOf turns into a status line of just the
// number. The views refer to string literals and stay valid for the whole run.
std::string_view statusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

}  // namespace base::http
