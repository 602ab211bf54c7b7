/*
 * Reduces each target to one key, and reads and changes nicknames by that key. Lookups search the
 * snapshot that the preference store returns; setNick changes the store first and then passes each
 * key to the account hook. The hook is the only state kept here. Nothing is queued for it, so a
 * change made before it is bound does not reach the account.
 */
#include "viewerapp/session/nicknames.h"

#include <memory>
#include <mutex>

#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

namespace {

std::mutex pushMutex;  // guards pushHook (copied out before it is called)
std::shared_ptr<const AccountNickPush> pushHook;

}  // namespace

std::string nickKey(std::string_view target) {
  const std::string host = splitZVNTarget(target).first;
  if (isZVNID(host)) return normalizeZVNID(host);
  return base::toLowerAscii(base::trimSpace(host));
}

std::string nickFor(std::string_view target, PrefsStore& store) {
  if (base::trimSpace(target).empty()) return "";
  const std::shared_ptr<const TextMap> nicks = store.nickMap();
  const auto it = nicks->find(nickKey(target));
  return it == nicks->end() ? std::string() : it->second;
}

std::string nickForAny(const std::vector<std::string>& targets, PrefsStore& store) {
  for (const std::string& target : targets) {
    std::string name = nickFor(target, store);
    if (!name.empty()) return name;
  }
  return "";
}

void setNick(std::string_view nick, const std::vector<std::string>& targets, PrefsStore& store) {
  const std::string name(base::trimSpace(nick));
  std::vector<std::string> keys;
  for (const std::string& target : targets) {
    if (std::string key = nickKey(target); !key.empty()) keys.push_back(std::move(key));
  }
  std::string saveKey;
  // Keys "a" and "b" give "a b ", whatever the name is.
  for (const std::string& key : keys) saveKey += key + " ";
  // Keys and name are captured by value, so the change does not depend on this call's locals.
  store.changeNicks(saveKey, [keys, name](TextMap& nicks) {
    for (const std::string& key : keys) {
      if (name.empty()) nicks.erase(key);
      else nicks[key] = name;
    }
  });
  for (const std::string& target : targets) accountPushNick(nickKey(target), name);
}

void bindAccountPushNick(AccountNickPush push) {
  auto hook = push ? std::make_shared<const AccountNickPush>(std::move(push)) : nullptr;
  std::lock_guard lock(pushMutex);
  pushHook = std::move(hook);
}

void accountPushNick(const std::string& key, const std::string& nick) {
  std::shared_ptr<const AccountNickPush> hook;
  {
    std::lock_guard lock(pushMutex);
    hook = pushHook;
  }
  // Called without the lock, so a hook may bind another one; the shared pointer keeps this one
  // alive meanwhile.
  if (hook) {
    (*hook)(key, nick);
    return;
  }
  if (isZVNID(key)) dbg::Quiet("account: nickname not synced — this build has no portal account sync");
}

}  // namespace viewerapp
