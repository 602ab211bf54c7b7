// A session's end-to-end keys (through the process key store), its grant and resume tokens, and
// its copy of the preferences. Secrets are never logged.
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

void copyKeys(Prefs& prefs, const e2eKeySnapshot& snapshot) {
  if (!snapshot) return;
  prefs.e2eKeys = snapshot->keys;
  prefs.e2ePin = snapshot->def;
}

}  // namespace

std::string App::e2eKeyForHost(std::string_view target) { return keys_.e2eKeyForHost(target); }

void App::setE2EKeyForHost(std::string_view target, std::string_view key) {
  auto written = keys_.setE2EKeyForHost(target, key);  // takes and releases the preferences lock
  if (!written) return;
  std::lock_guard lock(mu);
  copyKeys(prefs_, *written);
}

void App::saveE2EKeyForHost(std::string_view target, std::string_view key) {
  auto written = keys_.saveE2EKeyForHost(target, key);
  std::lock_guard lock(mu);
  copyKeys(prefs_, written);
}

bool App::e2eHostHasOwnKey(std::string_view target) { return keys_.e2eHostHasOwnKey(target); }

std::string App::keyOriginFor(std::string_view target) { return keys_.keyOriginFor(target); }

std::string App::grantToken() const {
  std::lock_guard lock(mu);
  return lookupE2EKey(prefs_.grants, host_);
}

void App::rememberGrantToken(const std::string& token) {
  if (token.empty()) return;
  std::string name;
  {
    std::lock_guard lock(mu);
    name = e2eKeyName(host_);
    prefs_.grants[name] = token;
  }
  (void)prefsStore_.savePrefsField([&](Prefs& stored) { stored.grants[name] = token; });
}

std::string App::resumeToken() const {
  std::lock_guard lock(mu);
  if (resumeTok_.empty() || resumeHost_.empty() || e2eKeyName(resumeHost_) != e2eKeyName(host_)) return "";
  return resumeTok_;
}

void App::rememberResumeToken(const std::string& token) {
  if (token.empty()) return;
  std::lock_guard lock(mu);
  resumeTok_ = token;
  resumeHost_ = host_;
}

Prefs App::prefsCopy() const {
  std::lock_guard lock(mu);
  return prefs_;
}

void App::savePrefs() {
  asyncStateWork([self = shared_from_this()] {
    const Prefs copy = self->prefsCopy();       // mu only for the copy
    (void)self->prefsStore_.saveWholeCopy(copy);  // then the preferences lock alone
  });
}

}  // namespace viewerapp
