// The end-to-end key store: which key text belongs to which host, the user's own default key,
// and the built-in key the product ships with (the build setting base::build::kBuiltinE2EKey,
// shared with the host program, so that two ends that were given no key still agree).
//
// Keys belong to targets: a target's entry name (targetEntryName: the host part, a leading "ws://"
// or "wss://" dropped, with a port other than the default joined on) is turned into its key name,
// and a device ID typed with blanks names the same key as its ten digits. So "10.0.0.5:9151" and
// "10.0.0.5" (or "10.0.0.5:9150") are two machines with a key each, and a key stored under the
// address alone stays the default port's. The keys live in the preference record's secret
// members "e2eKeys" and "e2ePin" (the credential store, never the preference file); in memory the
// store is an immutable snapshot that is replaced whole after every save.
//
// The built-in key is public: a key given from outside never stores it (the store would then
// claim a machine has a key of its own when nobody said so); only an explicit save for a host
// does, which makes that host use it whatever the user's default key. Like every key it is never
// logged. keyOriginFor tells the user when a connection falls back to it.
//
// Threads: any task reads the current snapshot without locks; saves serialise on the
// preferences lock and publish a new snapshot before releasing it. Nothing logs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/random.h"
#include "base/result.h"
#include "viewerapp/session/prefs.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

// [SECTION] Matching rules (pure)

// The target's text trimmed; a device ID (ten digits once blanks are removed) as its ten digits.
std::string e2eKeyName(std::string_view text);
// The part of a target whose key is looked up: its entry name (targetEntryName).
std::string e2eKeyHost(std::string_view target);
// The key stored for a text: under the trimmed text, else under its key name, else (for a
// ten-character name) under any stored name that means the same ID. "" when none.
std::string lookupE2EKey(const TextMap& keys, std::string_view text);
// Removes every entry that lookupE2EKey could find for the text.
void forgetE2EKey(TextMap& keys, std::string_view text);
// "6 digits" for a key of ASCII digits only, else "19 characters" (code points).
std::string keyShape(std::string_view key);

// A fresh key: four groups of four characters from "23456789ABCDEFGHJKMNPQRSTVWXYZ" joined by
// "-" (19 characters). Fails only when the random source fails or keeps giving unusable bytes.
base::Result<std::string> randomE2EKey(const base::RandomSource& random = base::randomBytes);
inline constexpr std::string_view kKeyAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

// [SECTION] The store

// One immutable snapshot: the stored keys and the user's default key.
struct e2eKeyStore {
  TextMap keys;
  std::string def;
};
using e2eKeySnapshot = std::shared_ptr<const e2eKeyStore>;

class KeyStore {
 public:
  explicit KeyStore(PrefsStore& prefs, std::string builtinKey = base::build::kBuiltinE2EKey);
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;

  // The process's store over PrefsStore::process().
  static KeyStore& process();

  // The current snapshot; the first call loads it from the preferences (unless a snapshot was
  // published before).
  e2eKeySnapshot e2eKeys();
  e2eKeySnapshot publishE2EKeys(TextMap keys, std::string def);

  // The key to use for a target: its stored key, else the default key, else the built-in one.
  std::string e2eKeyForHost(std::string_view target);
  // An explicit save: stores (or, with an empty key, forgets) the host's key, the built-in key
  // included; an empty host part sets the user's default key instead (the built-in key there
  // clears it). Returns the snapshot written, which the session copies into its preferences. A
  // failed write keeps the new snapshot in memory only; `written`, when given, gets its outcome.
  e2eKeySnapshot saveE2EKeyForHost(std::string_view target, std::string_view key, base::Status* written = nullptr);
  // A key given from outside that proved right: an empty key, the built-in one or the key the
  // target already gets (its own, or the user's default) changes nothing, so a remembered or
  // default key is never replaced by the shipped one, nor the default copied into an entry.
  // The snapshot written, or nothing when nothing changed.
  std::optional<e2eKeySnapshot> setE2EKeyForHost(std::string_view target, std::string_view key);
  // A non-empty key is stored under the host's key name.
  bool e2eHostHasOwnKey(std::string_view target);
  // Which key a connection to the target will use and its shape, never the key itself.
  std::string keyOriginFor(std::string_view target);

  bool isBuiltinKey(std::string_view key) const { return key == builtin_; }

 private:
  PrefsStore& prefs_;
  const std::string builtin_;
  std::once_flag loaded_;
  std::atomic<std::shared_ptr<const e2eKeyStore>> current_;
};

}  // namespace viewerapp
