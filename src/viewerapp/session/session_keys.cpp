// A session's end-to-end keys (through the process key store), its grant and resume tokens, and
// its copy of the preferences. Every one of them belongs to the session's own target: its host
// and, when it is not the default, its port (targetEntryName), so two hosts behind one address
// never use each other's. Secrets are never logged.
#include <cstdint>
#include <string>
#include <utility>

#include "viewerapp/session/app.h"
#include "viewerapp/session/peer_prefs.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {
namespace {

void copyKeys(Prefs& prefs, const e2eKeySnapshot& snapshot) {
  if (!snapshot) return;
  prefs.e2eKeys = snapshot->keys;
  prefs.e2ePin = snapshot->def;
}

}  // namespace

std::string App::keyNameLocked() const { return e2eKeyName(targetEntryName(host_, port_)); }

std::string App::targetName() const {
  std::lock_guard lock(mu);
  return targetEntryName(host_, port_);
}

void App::useKey(std::string key) {
  std::lock_guard lock(mu);
  givenKeyName_ = keyNameLocked();
  givenKey_ = std::move(key);
}

std::string App::handshakeKey() {
  std::string name;
  {
    std::lock_guard lock(mu);
    if (!givenKey_.empty() && givenKeyName_ == keyNameLocked()) return givenKey_;
    name = targetEntryName(host_, port_);
  }
  return keys_.e2eKeyForHost(name);
}

void App::noteKeyed(const std::string& key) {
  std::string name;
  bool proved = false;
  {
    std::lock_guard lock(mu);
    proved = !givenKey_.empty() && givenKey_ == key && givenKeyName_ == keyNameLocked();
    name = targetEntryName(host_, port_);
  }
  if (proved) setE2EKeyForHost(name, key);
}

std::string App::e2eKeyForHost(std::string_view target) { return keys_.e2eKeyForHost(target); }

void App::setE2EKeyForHost(std::string_view target, std::string_view key) {
  auto written = keys_.setE2EKeyForHost(target, key);  // takes and releases the preferences lock
  if (!written) return;
  std::lock_guard lock(mu);
  copyKeys(prefs_, *written);
}

base::Status App::saveE2EKeyForHost(std::string_view target, std::string_view key) {
  base::Status status;
  auto written = keys_.saveE2EKeyForHost(target, key, &status);
  const std::string savedFor = e2eKeyName(targetEntryName(target));
  std::lock_guard lock(mu);
  copyKeys(prefs_, written);
  if (!savedFor.empty() && savedFor == givenKeyName_) givenKey_.clear();  // the saved key rules now
  return status;
}

bool App::e2eHostHasOwnKey(std::string_view target) { return keys_.e2eHostHasOwnKey(target); }

std::string App::keyOriginFor(std::string_view target) { return keys_.keyOriginFor(target); }

std::string App::connectionKeyOrigin() {
  std::string given, name;
  {
    std::lock_guard lock(mu);
    if (!givenKey_.empty() && givenKeyName_ == keyNameLocked()) given = givenKey_;
    name = targetEntryName(host_, port_);
  }
  if (given.empty() || given == keys_.e2eKeyForHost(name)) return keyOriginFor(name);
  if (keys_.isBuiltinKey(given))
    return "using the BUILT-IN public key, as typed for this connection. A host that was given a key will refuse this.";
  return "using the key typed for this connection (not a saved one) — " + keyShape(given);
}

std::string App::grantToken() const {
  std::lock_guard lock(mu);
  return lookupE2EKey(prefs_.grants, targetEntryName(host_, port_));
}

void App::rememberGrantToken(const std::string& token) {
  if (token.empty()) return;
  std::string name;
  GrantKept kept;
  {
    std::lock_guard lock(mu);
    name = keyNameLocked();
    kept = keepGrant(prefs_.grants, name, token);
  }
  if (kept != GrantKept::Kept) return sayGrantRefused(kept, token.size());
  // A host may send its grant again and again: one save of it waits at most, with the latest.
  prefsStore_.saveInBackground("grant " + name, [self = shared_from_this(), name, token] {
    GrantKept stored = GrantKept::Kept;
    (void)self->prefsStore_.savePrefsField([&](Prefs& record) { stored = keepGrant(record.grants, name, token); });
    if (stored != GrantKept::Kept) self->sayGrantRefused(stored, token.size());
  });
}

void App::sayGrantRefused(GrantKept why, size_t tokenBytes) {
  {
    std::lock_guard lock(mu);
    if (std::exchange(grantRefusalSaid_, true)) return;
  }
  if (why == GrantKept::TooLong)
    return logf("grant: the host's token of %d bytes is longer than the %d kept — not saved", tokenBytes,
                kMaxGrantTokenBytes);
  logf("grant: the grants of %d other hosts are saved already — this host's is not saved", kMaxGrants);
}

std::string App::resumeToken() const {
  std::lock_guard lock(mu);
  if (resumeTok_.empty() || resumeHost_.empty() || e2eKeyName(resumeHost_) != keyNameLocked()) return "";
  return resumeTok_;
}

void App::rememberResumeToken(const std::string& token) {
  if (token.empty()) return;
  std::lock_guard lock(mu);
  resumeTok_ = token;
  resumeHost_ = targetEntryName(host_, port_);
}

Prefs App::prefsCopy() const {
  std::lock_guard lock(mu);
  return prefs_;
}

void App::savePrefs() {
  // However often it is asked for, one save of this session waits at most: it writes the copy as
  // it is when its turn comes. (A waiting save holds the session, so no other takes its address.)
  const std::string key = "session " + std::to_string(reinterpret_cast<uintptr_t>(this));
  prefsStore_.saveInBackground(key, [self = shared_from_this()] {
    Prefs copy, base;
    {
      std::lock_guard lock(self->mu);  // only for the copies
      copy = self->prefs_;
      base = self->savedPrefs_;
    }
    // Then the preferences lock alone. A failed write leaves the base, so the next save writes
    // this change again.
    if (!self->prefsStore_.saveWholeCopy(copy, base)) return;
    std::lock_guard lock(self->mu);
    self->savedPrefs_ = std::move(copy);
  });
}

}  // namespace viewerapp
