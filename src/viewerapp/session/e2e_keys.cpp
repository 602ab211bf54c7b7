/*
 * Decides which end-to-end key a connection uses and keeps the stored keys. The free functions
 * reduce a typed target to one name, so that lookup, removal and saving agree on what counts as
 * the same machine. KeyStore applies them to an immutable snapshot loaded on first use. A save
 * rereads the preferences under their lock, edits, writes and publishes, so a reader sees either
 * the old key set or the new one.
 */
#include "viewerapp/session/e2e_keys.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "relay/device_id.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {
namespace {

// Unicode code points of UTF-8 text (a stray byte counts as one).
size_t codePoints(std::string_view text) {
  // Counts the bytes that are not 10xxxxxx continuation bytes: "é" is C3 A9 and gives 1.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Draws of this value or more would make "byte % 30" uneven; they are thrown away.
constexpr unsigned kUnbiasedLimit = 240;
constexpr size_t kRandomBatch = 32;
// A source that never gives a usable byte in this many batches is broken, not unlucky.
constexpr int kMaxRandomBatches = 64;

}  // namespace

// [SECTION] Matching rules

std::string e2eKeyName(std::string_view text) {
  const std::string_view trimmed = base::trimSpace(text);
  if (relay::IsID(trimmed)) return relay::NormalizeID(trimmed);
  return std::string(trimmed);
}

std::string e2eKeyHost(std::string_view target) { return targetEntryName(target); }

std::string lookupE2EKey(const TextMap& keys, std::string_view text) {
  if (keys.empty()) return "";
  if (auto it = keys.find(std::string(base::trimSpace(text))); it != keys.end() && !it->second.empty())
    return it->second;
  const std::string name = e2eKeyName(text);
  if (auto it = keys.find(name); it != keys.end() && !it->second.empty()) return it->second;
  if (name.size() == 10) {
    for (const auto& [stored, key] : keys) {
      if (e2eKeyName(stored) == name) return key;
    }
  }
  return "";
}

// Has to cover the same three steps as lookupE2EKey; a spelling left behind would still be found
// after the user cleared the key.
void forgetE2EKey(TextMap& keys, std::string_view text) {
  keys.erase(std::string(base::trimSpace(text)));
  const std::string name = e2eKeyName(text);
  keys.erase(name);
  if (name.size() != 10) return;
  std::erase_if(keys, [&](const auto& entry) { return e2eKeyName(entry.first) == name; });
}

std::string keyShape(std::string_view key) {
  if (std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return base::format("%d digits", key.size());
  return base::format("%d characters", codePoints(key));
}

base::Result<std::string> randomE2EKey(const base::RandomSource& random) {
  std::string key(19, '-');
  size_t position = 0;
  std::string pool;
  size_t used = 0;
  int batches = 0;
  while (position < key.size()) {
    // Four groups of four and three separators make 19 places, so the separators sit at 4, 9 and
    // 14 and use up no random byte.
    if (position == 4 || position == 9 || position == 14) {
      ++position;  // the group separators stay "-"
      continue;
    }
    // Both are 0 at the start, so the first pass draws too. The test uses the pool's real size
    // because a source may return fewer bytes than asked for.
    if (used == pool.size()) {
      if (++batches > kMaxRandomBatches) return base::fail("e2e key: the random source gives no usable bytes");
      auto drawn = random(kRandomBatch);
      if (!drawn) return base::fail(base::errorf("e2e key: %w", drawn.error()));
      if (drawn->empty()) return base::fail("e2e key: the random source gave nothing");
      pool = std::move(*drawn);
      used = 0;
    }
    const unsigned value = static_cast<unsigned char>(pool[used++]);
    // 240 is 8 * 30, so each character has exactly eight byte values: 239 gives index 29, "Z",
    // while 240 to 255 would favour the first sixteen characters.
    if (value >= kUnbiasedLimit) continue;
    key[position++] = kKeyAlphabet[value % kKeyAlphabet.size()];
  }
  return key;
}

// [SECTION] The store

KeyStore::KeyStore(PrefsStore& prefs, std::string builtinKey) : prefs_(prefs), builtin_(std::move(builtinKey)) {}

KeyStore& KeyStore::process() {
  static KeyStore* store = new KeyStore(PrefsStore::process());  // never destroyed: tasks may still ask
  return *store;
}

e2eKeySnapshot KeyStore::e2eKeys() {
  // Concurrent first callers wait here until the load is done, so the snapshot returned is not
  // null and callers dereference it unchecked.
  std::call_once(loaded_, [this] {
    const Prefs prefs = prefs_.loadPrefs();
    auto loaded = std::make_shared<const e2eKeyStore>(e2eKeyStore{prefs.e2eKeys, prefs.e2ePin});
    std::shared_ptr<const e2eKeyStore> none;
    current_.compare_exchange_strong(none, std::move(loaded));  // a published snapshot wins
  });
  return current_.load();
}

e2eKeySnapshot KeyStore::publishE2EKeys(TextMap keys, std::string def) {
  auto snapshot = std::make_shared<const e2eKeyStore>(e2eKeyStore{std::move(keys), std::move(def)});
  current_.store(snapshot);
  return snapshot;
}

std::string KeyStore::e2eKeyForHost(std::string_view target) {
  // Holding the shared pointer keeps this key set alive and unchanged while another task publishes
  // a new one.
  const e2eKeySnapshot store = e2eKeys();
  std::string key = lookupE2EKey(store->keys, e2eKeyHost(target));
  if (!key.empty()) return key;
  if (!store->def.empty()) return store->def;
  return builtin_;
}

e2eKeySnapshot KeyStore::saveE2EKeyForHost(std::string_view target, std::string_view key, base::Status* written) {
  const std::string host = e2eKeyHost(target);
  // The user's own default key is theirs: the built-in key as the default is no default at all.
  const std::string_view stored = host.empty() && isBuiltinKey(key) ? std::string_view() : key;
  // Held until the function returns, so two saves publish in the order they wrote. Reading the
  // record again under the lock keeps changes made since the snapshot was loaded.
  const PrefsUpdateLock held = prefs_.lockForUpdate();
  Prefs prefs = prefs_.readPrefsForUpdate(held);
  if (host.empty()) {
    prefs.e2ePin = std::string(stored);
  } else {
    // Old spellings go first, so a device ID ends up with one entry, under its ten digits; with an
    // empty key this removal is the whole change.
    forgetE2EKey(prefs.e2eKeys, host);
    if (!stored.empty()) prefs.e2eKeys[e2eKeyName(host)] = std::string(stored);
  }
  // A failed write keeps the snapshot in memory only.
  base::Status status = prefs_.writePrefsLocked(prefs);
  if (written != nullptr) *written = std::move(status);
  return publishE2EKeys(std::move(prefs.e2eKeys), std::move(prefs.e2ePin));
}

std::optional<e2eKeySnapshot> KeyStore::setE2EKeyForHost(std::string_view target, std::string_view key) {
  if (key.empty() || isBuiltinKey(key)) return std::nullopt;
  // Compares with the key in effect, not just the host's own entry: if the default already equals
  // this key, no entry is made and the host keeps following the default.
  if (e2eKeyForHost(target) == key) return std::nullopt;
  return saveE2EKeyForHost(target, key);
}

bool KeyStore::e2eHostHasOwnKey(std::string_view target) {
  const e2eKeySnapshot store = e2eKeys();
  const auto it = store->keys.find(e2eKeyName(e2eKeyHost(target)));
  return it != store->keys.end() && !it->second.empty();
}

std::string KeyStore::keyOriginFor(std::string_view target) {
  const std::string host = e2eKeyHost(target);
  const e2eKeySnapshot store = e2eKeys();
  const auto it = store->keys.find(e2eKeyName(host));
  if (it != store->keys.end() && !it->second.empty())
    return "using the key saved for " + host + " (not the default) — " + keyShape(it->second);
  if (!store->def.empty())
    return "using YOUR DEFAULT key, because nothing is saved for " + host + " — " + keyShape(store->def) +
           ". If this machine has its own key, save it against the address.";
  return "using the BUILT-IN public key, because neither this machine nor your default has one set. A host that "
         "was given a key will refuse this.";
}

}  // namespace viewerapp
