// Nicknames the user gives remote computers: stored in the preference "nicks" under one key per
// computer (nickKey), so a device ID with or without spaces, and an address with or without a
// port or in other letter case, all find the same name. Device-ID nicknames are also handed to the
// portal account (accountPushNick), which keeps them across the user's machines.
//
//   setNick("Front desk", {"10.0.0.5:9150"});
//   nickFor("10.0.0.5")          // "Front desk"
//
// Lookups read a copy of the stored map that the preference store caches (built on first use,
// published and dropped atomically); setNick publishes the changed copy at once, so a lookup right
// after it sees the new name, and writes the file on the store's background task (which takes
// the preferences lock, prefs_store.h). Any task may call these.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

// The host part of the target (splitZVNTarget); a device ID without its spaces, anything else
// trimmed and in lower case. "" for an empty target.
std::string nickKey(std::string_view target);

// The nickname of the target's computer, or "".
std::string nickFor(std::string_view target, PrefsStore& store = PrefsStore::process());

// The first nickname nickFor finds among the targets, in order, or "" (a session's address and
// the device ID it reached may each carry one).
std::string nickForAny(const std::vector<std::string>& targets, PrefsStore& store = PrefsStore::process());

// Stores the trimmed nickname under the key of every target (an empty one removes the entries):
// in the cache at once, in the file in the background (which then drops the cache, so the next
// lookup reads the file); then tells the portal account about each key in order (an empty name
// clears it there). A save failure is reported by the store, not here.
void setNick(std::string_view nick, const std::vector<std::string>& targets,
             PrefsStore& store = PrefsStore::process());

// The portal account's nickname sync: (nickname key, nickname or ""). The account side binds it
// once at start-up; unbound (a test, a home without an account), the call only notes in the
// quiet log that the nickname was not synced. It must return at once (the account side works on a task of its own).
using AccountNickPush = std::function<void(const std::string& key, const std::string& nick)>;
void bindAccountPushNick(AccountNickPush push);
void accountPushNick(const std::string& key, const std::string& nick);

}  // namespace viewerapp
