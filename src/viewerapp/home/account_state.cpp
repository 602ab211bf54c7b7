// The portal account's changes to the home state: sign in, sign out and the start-up refresh.
// Each change of the stored account is made under the write lock and queued for desktop.json in
// the same step, then written on the account's own task before it goes on, so that a sign-out, a
// late refresh and any other save of desktop.json are ordered: the file always ends with the
// latest account, and a refresh that finds the key changed under it does nothing.
#include <unistd.h>

#include <mutex>

#include "base/stored_file.h"
#include "dbg/quiet.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

namespace {

constexpr const char* kWrongCredentialsText = "Wrong e-mail or password.";
constexpr const char* kTooManyAttemptsText = "Too many attempts \u2014 wait fifteen minutes.";
constexpr const char* kServiceDownText = "The account service is not available right now.";
constexpr const char* kKeyRevokedText = "Signed out \u2014 this viewer's key was revoked in the portal.";

std::string thisHostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return "";
  return std::string(buffer);
}

// Runs change under the write lock; when it returns true the account as it left it is written
// to the file (and only the account: the recents there may hold another program's computers)
// before this returns, after every change queued before it.
void changeAndSave(zvnHomeState& state, const std::function<bool(zvnHomeFields&)>& change) {
  state.changePrefs(
      [&](zvnHomeFields& fields) -> HomePrefsChange {
        if (!change(fields)) return nullptr;
        return [account = fields.prefs.Account](zvnHomePrefs& prefs) { prefs.Account = account; };
      },
      zvnHomeState::Save::Now);
}

}  // namespace

zvnPortal zvnHomeState::portal() const {
  return {.endpoint = services_.portalEndpoint,
          .caFile = services_.portalCAFile,
          .timeout = services_.timings.portalCallTimeout};
}

void zvnHomeState::accountSignIn(std::string email, std::string password, std::stop_token stop) {
  bool dropped = false;
  update([&](zvnHomeFields& f) {
    dropped = f.acctBusy;
    if (dropped) return;
    f.acctBusy = true;
    f.acctErr.clear();
  });
  if (dropped) return;
  invalidate();

  const zvnPortal where = portal();
  auto reply = accountCall(
      where, {{"action", "login"}, {"email", email}, {"password", std::move(password)}, {"device", thisHostName()}}, stop);

  std::string key;
  TextMap portalNicks;
  changeAndSave(*this, [&](zvnHomeFields& f) {
    f.acctBusy = false;
    if (!reply) {
      f.acctErr = "Could not reach " + portalHost(where.endpoint) + ".";
      return false;
    }
    if (reply->status == 401) {
      f.acctErr = kWrongCredentialsText;
      return false;
    }
    if (reply->status == 429) {
      f.acctErr = kTooManyAttemptsText;
      return false;
    }
    if (reply->status != 200 || !replyOK(reply->object)) {
      f.acctErr = kServiceDownText;
      return false;
    }
    zvnAccount account = accountFrom(reply->object);
    account.Key = replyKey(reply->object);
    if (account.Email.empty()) account.Email = email;
    key = account.Key;
    f.prefs.Account = std::move(account);
    portalNicks = nicksFrom(reply->object);
    return true;
  });
  const bool signedIn = reply && reply->status == 200 && replyOK(reply->object);
  if (signedIn) services_.setRelayAccount(key);
  invalidate();
  if (!signedIn) return;
  applyAccountNicks(portalNicks, key, PushNicks::Yes, where, *services_.viewerPrefs);
  invalidate();
}

void zvnHomeState::accountSignOut(std::stop_token stop) {
  std::string key;
  changeAndSave(*this, [&](zvnHomeFields& f) {
    key = std::move(f.prefs.Account.Key);
    f.prefs.Account = {};
    f.acctErr.clear();
    return true;
  });
  services_.setRelayAccount("");
  invalidate();
  if (!key.empty()) (void)accountCall(portal(), {{"action", "logout"}, {"key", key}}, std::move(stop));
}

void zvnHomeState::accountRefresh(std::stop_token stop) {
  std::string key;
  read([&](const zvnHomeFields& f) { key = f.prefs.Account.Key; });
  if (key.empty()) return;
  const zvnPortal where = portal();
  auto reply = accountCall(where, {{"action", "whoami"}, {"key", key}}, stop);
  if (!reply) return;

  enum class Outcome { Kept, Revoked, Refreshed } outcome = Outcome::Kept;
  changeAndSave(*this, [&](zvnHomeFields& f) {
    // Signed out (or in again) while the answer was on its way: it is no longer about this key.
    if (f.prefs.Account.Key != key) return false;
    if (reply->status == 401) {
      f.prefs.Account = {};
      f.acctErr = kKeyRevokedText;
      outcome = Outcome::Revoked;
      return true;
    }
    if (reply->status != 200 || !replyOK(reply->object)) return false;
    zvnAccount account = accountFrom(reply->object);
    account.Key = key;
    if (!f.prefs.Account.Email.empty()) account.Email = f.prefs.Account.Email;
    f.prefs.Account = std::move(account);
    outcome = Outcome::Refreshed;
    return true;
  });
  if (outcome == Outcome::Revoked) services_.setRelayAccount("");
  invalidate();
  if (outcome != Outcome::Refreshed) return;
  auto started = spawn("account-nicks", [this, nicks = nicksFrom(reply->object), key, where](std::stop_token) {
    applyAccountNicks(nicks, key, PushNicks::No, where, *services_.viewerPrefs);
  });
  // Without a task the nicknames merge at the next start.
  if (!started) dbg::Quiet("home: portal nicknames not merged: %v", started.error());
}

}  // namespace viewerapp
