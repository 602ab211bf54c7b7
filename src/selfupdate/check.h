// Checking the feed: fetch the manifest, verify its signature (before looking at the version),
// compare versions, download the bundle with a size cap and a stall timer, and compare its
// SHA-256. Nothing is written to disk here.
//
//   auto update = selfupdate::Check(client, manifestURL, key, "3.0.35");
//   if (!update) ... update.error() ...            // "manifest signature invalid — refusing update"
//   else if (*update) ... (*update)->bundle ...     // verified zip bytes; nullopt: nothing newer
//
// Threads: any task; downloadProgressing runs one stall-timer thread per call for its length.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/http.h"
#include "base/result.h"
#include "selfupdate/manifest.h"

namespace selfupdate {

inline constexpr size_t kMaxBundleBytes = 209'715'200;                       // 200 MiB
inline constexpr base::Duration kStallTime = std::chrono::seconds(30);        // no byte for this long
inline constexpr base::Duration kHeaderTimeout = std::chrono::seconds(30);    // status line and headers

struct DownloadOptions {
  base::Clock* clock = nullptr;  // the stall timer's clock; default the system clock
  base::Duration headerTimeout = kHeaderTimeout;
};

// The body of url, read in pieces of up to 64 KiB and stopped at limit (a longer body is cut
// there). A stall timer of `stall`, restarted by every piece, cancels the request. Errors:
// "download binary: %w", "binary status %d", "download stalled after %v with no data (%d bytes
// in)", "read binary: %w".
base::Result<std::string> downloadProgressing(const std::string& url, size_t limit, base::Duration stall,
                                              const DownloadOptions& options = {});

struct Update {
  Manifest manifest;
  std::string bundle;  // the zip, its SHA-256 checked
};

struct CheckOptions {
  size_t maxBundleBytes = kMaxBundleBytes;
  base::Duration stall = kStallTime;
  DownloadOptions download;
};

// A newer verified update, nullopt when the feed offers nothing newer, or an error: "fetch
// manifest: %w", "manifest status %d", "read manifest: %w", "parse manifest: %w", "manifest
// signature invalid — refusing update", the download's error, "binary sha256 mismatch —
// refusing update".
base::Result<std::optional<Update>> Check(const base::http::Client& client, const std::string& manifestURL,
                                          const VerificationKey& key, std::string_view runningVersion,
                                          const CheckOptions& options = {});

}  // namespace selfupdate
