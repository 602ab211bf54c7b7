/*
 * Turns a host into a list of addresses in three stages: refuse text that cannot be a name, answer
 * IP literals directly, and hand the rest to getaddrinfo. lookupBlocking does the system call and
 * cleans its list. With a time limit or a stop token, resolve runs it on a detached thread and
 * waits on a shared PendingLookup, which either side may be the last to release. Failures made
 * here name the host as the caller wrote it, brackets included.
 */
#include "base/net/resolve.h"

#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "base/syserror.h"

namespace base::net {

namespace {

// The longest DNS name; a literal is always shorter.
constexpr size_t kMaxHostText = 253;

Error lookupError(std::string_view host, const Error& cause) { return errorf("lookup %s: %w", host, cause); }

// Sorts getaddrinfo's codes into three kinds: no such name, a system error whose cause is in
// errno, and everything else, which keeps the resolver's text in lower case. The caller passes
// errno in because later calls could overwrite it.
Error resolverError(std::string_view host, int code, int savedErrno) {
  switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return lookupError(host, kErrNoSuchHost);
    case EAI_SYSTEM: return lookupError(host, errnoSentinel(savedErrno));
    default: break;
  }
  std::string text = ::gai_strerror(code);
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lookupError(host, Error(std::move(text)));
}

// Only a matching pair is removed, so "[::1]" becomes "::1" while "[::1" stays as it is. "[]"
// becomes empty, which resolve refuses.
std::string_view stripBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool familyFits(const Address& address, Family family) {
  return family == Family::Unspecified || address.family() == family;
}

Result<std::vector<Address>> lookupBlocking(const std::string& host, uint16_t port, Family family) {
  addrinfo hints{};
  hints.ai_family = family == Family::IPv4 ? AF_INET : family == Family::IPv6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* list = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  const int savedErrno = errno;
  if (code != 0) return fail(resolverError(host, code, savedErrno));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);

  std::vector<Address> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    const Address address = Address::fromSockaddr(entry->ai_addr, entry->ai_addrlen).withPort(port);
    if (!address.valid() || !familyFits(address, family)) continue;
    // The first occurrence keeps its place, so the resolver's order of preference survives the
    // removal of duplicates.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  // A successful result therefore holds at least one address, which the dial loop in TcpConn
  // relies on.
  if (addresses.empty()) return fail(lookupError(host, kErrNoSuchHost));
  return addresses;
}

// The result slot shared with a look-up thread that may outlive its caller.
struct PendingLookup {
  std::mutex mutex;
  // The waits that take a stop_token exist only on condition_variable_any, not on
  // condition_variable.
  std::condition_variable_any done;
  std::optional<Result<std::vector<Address>>> result;  // guarded by mutex
};

}  // namespace

Result<std::vector<Address>> resolve(std::string_view host, uint16_t port, Family family) {
  ResolveOptions options;
  options.family = family;
  return resolve(host, port, options);
}

Result<std::vector<Address>> resolve(std::string_view host, uint16_t port, const ResolveOptions& options) {
  const std::string_view bare = stripBrackets(host);
  // getaddrinfo reads a C string, so a name with an embedded NUL would be looked up as just the
  // part before it.
  if (bare.empty() || bare.size() > kMaxHostText || bare.find('\0') != std::string_view::npos) {
    return fail(lookupError(host, kErrNoSuchHost));
  }
  if (auto literal = Address::parseIp(bare, port)) {
    // Under an IPv4-only request an IPv4-mapped IPv6 literal counts as IPv4, so it is unwrapped
    // before the family check.
    Address address = options.family == Family::IPv4 ? literal->unmapped() : *literal;
    if (!familyFits(address, options.family)) {
      return fail(errorf("address %s: no suitable address found", host));
    }
    return std::vector<Address>{address};
  }
  const std::string name(bare);
  // With neither a limit nor a stop token nothing can end the wait early, so the call runs on the
  // caller's own thread.
  if (options.timeout <= Duration::zero() && !options.stop.stop_possible()) {
    return lookupBlocking(name, port, options.family);
  }

  if (options.stop.stop_requested()) return fail(lookupError(host, kErrCanceled));
  auto pending = std::make_shared<PendingLookup>();
  try {
    // Everything is captured by value: the caller may have returned, and its host text may be
    // gone, before the look-up ends. The shared pointer keeps the slot alive for the late result.
    std::thread([pending, name, port, family = options.family] {
      auto result = lookupBlocking(name, port, family);
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return fail(lookupError(host, errnoSentinel(error.code().value())));
  }

  std::unique_lock lock(pending->mutex);
  const auto finished = [&] { return pending->result.has_value(); };
  if (options.timeout > Duration::zero()) {
    pending->done.wait_until(lock, options.stop, deadlineAfter(options.timeout), finished);
  } else {
    pending->done.wait(lock, options.stop, finished);
  }
  // The result is tested before the reasons for giving up, so an answer that arrives together with
  // a stop or the time limit is still returned.
  if (pending->result) return std::move(*pending->result);
  if (options.stop.stop_requested()) return fail(lookupError(host, kErrCanceled));
  return fail(lookupError(host, kErrTimeout));
}

}  // namespace base::net
