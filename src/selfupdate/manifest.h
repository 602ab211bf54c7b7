// The update feed's manifest: its record, the message its Ed25519 signature covers, the
// verification key, and the order of version texts. Pure functions; any thread.
//
//   auto manifest = decodeManifest(body);            // "parse manifest: ..."
//   verifyManifest(*manifest, key)                    // signature over SignedMessage(*manifest)
//   VersionLess("3.0.35", manifest->Version)          // newer?
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace selfupdate {

// The largest manifest read; a longer body is cut there and then fails to parse.
inline constexpr size_t kMaxManifestBytes = 65536;

struct Manifest {
  std::string Version;  // dotted numbers, "3.0.36"
  std::string URL;      // where the zipped bundle is
  std::string SHA256;   // of the zip, hexadecimal, compared ignoring case
  std::string Sig;      // Ed25519 over SignedMessage, standard base64 with padding
};

// An Ed25519 public key.
using VerificationKey = std::array<uint8_t, 32>;

// The key from its 64 hexadecimal characters; nullopt for anything else.
std::optional<VerificationKey> decodeVerificationKey(std::string_view hex);

// The manifest from JSON text (at most kMaxManifestBytes). Error: "parse manifest: ...".
base::Result<Manifest> decodeManifest(std::string_view text);

// Version, URL and SHA256 joined by single line feeds, no line feed at the end.
std::string SignedMessage(const Manifest& manifest);

// True when signature (64 bytes) is a valid Ed25519 signature of message under key (RFC 8032,
// plain Ed25519).
bool verifyEd25519(const VerificationKey& key, std::string_view message, std::string_view signature);

// True when Sig decodes from base64 and verifies over SignedMessage.
bool verifyManifest(const Manifest& manifest, const VerificationKey& key);

// Whether version a is older than b: dotted fields compared as decimal integers, as many as
// the longer text has; a missing field, or one that does not read as an integer, counts as 0.
bool VersionLess(std::string_view a, std::string_view b);

// The SHA-256 of bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);

}  // namespace selfupdate
