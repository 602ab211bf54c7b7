// The small process-wide services over the preference file: UI scale, language, menu docks, the
// quiet-log switch, the rail fold, the old theme flags and the book's host names.
#include "base/files.h"
#include "base/json.h"
#include "base/stored_file.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {
namespace {

constexpr double kMinUIScale = 1.0;
constexpr double kMaxUIScale = 1.6;

}  // namespace

// Gives the scale to draw with and leaves the stored one alone: 0 gives 1.0, 1.25 stays, 2.0 gives
// 1.6.
double effectiveUIScale(double stored) {
  if (!(stored >= kMinUIScale)) return kMinUIScale;  // automatic (0), too small, or not a number
  if (stored > kMaxUIScale) return kMaxUIScale;
  return stored;
}

// hostNickname both builds and searches its map with this key, so ASCII case makes no difference
// to a match.
std::string addrKey(std::string_view target) { return base::toLowerAscii(targetEntryName(target)); }

void PrefsStore::loadUIScaleOnce() {
  // Concurrent first callers wait here for the one load; later calls use the cached pair and do
  // not read the file.
  std::call_once(uiScaleLoaded_, [this] {
    const double stored = loadPrefs().uiScale;
    storedScale_.store(stored);
    effectiveScale_.store(effectiveUIScale(stored));
  });
}

double PrefsStore::currentUIScale() {
  loadUIScaleOnce();
  return effectiveScale_.load();
}

bool PrefsStore::uiScaleAuto() {
  loadUIScaleOnce();
  // Only a stored 0 is automatic: a stored 0.5 also shows at 1.0 but is not.
  return storedScale_.load() == 0;
}

void PrefsStore::setUIScale(double stored) {
  loadUIScaleOnce();  // a later first-use load must not undo this choice
  storedScale_.store(stored);
  effectiveScale_.store(effectiveUIScale(stored));
  // Readers already see the new scale; the save rereads the record under the update lock and
  // changes this one field, so other programs' settings survive.
  saveInBackground("ui scale", [this, stored] { (void)savePrefsField([stored](Prefs& prefs) { prefs.uiScale = stored; }); });
}

void PrefsStore::loadLangOnce() {
  std::call_once(langLoaded_, [this] {
    std::string code = loadPrefs().lang;
    // An unknown code becomes English for this process only; nothing is written back here.
    if (!uitext::Valid(code)) code = "en";
    {
      std::lock_guard lock(cacheMutex_);
      lang_ = code;
    }
    uitext::Set(code);
  });
}

std::string PrefsStore::currentLang() {
  loadLangOnce();
  std::lock_guard lock(cacheMutex_);
  return lang_;
}

void PrefsStore::setLang(std::string_view requested) {
  const std::string code = uitext::Valid(requested) ? std::string(requested) : std::string("en");
  // The first-use load has to be over before the choice is stored, or it would later put the
  // file's language back.
  loadLangOnce();
  {
    std::lock_guard lock(cacheMutex_);
    lang_ = code;
  }
  uitext::Set(code);
  // The inner capture by reference holds because savePrefsField runs the change before it returns,
  // while the outer lambda keeps its own copy of `code` until the save runs.
  saveInBackground("lang", [this, code] { (void)savePrefsField([&code](Prefs& prefs) { prefs.lang = code; }); });
}

// Reads the file on each call, so a dock whose save is still queued is not seen yet. Slot i
// belongs to kMenuNames[i], and the names must not outnumber the five slots.
std::array<DockMode, 5> PrefsStore::currentMenuDocks() const {
  const Prefs prefs = loadPrefs();
  std::array<DockMode, 5> modes{};
  for (size_t i = 0; i < kMenuNames.size(); ++i) {
    const auto it = prefs.menuDocks.find(kMenuNames[i]);
    const std::string value = it == prefs.menuDocks.end() ? std::string() : it->second;
    // A menu without an entry, or with a value other than "bar" or "side", is Auto.
    modes[i] = value == "bar" ? DockMode::Bar : value == "side" ? DockMode::Side : DockMode::Auto;
  }
  return modes;
}

void PrefsStore::setMenuDock(int menuIndex, DockMode mode) {
  if (menuIndex < 0 || menuIndex >= static_cast<int>(kMenuNames.size())) return;
  const char* value = mode == DockMode::Bar ? "bar" : mode == DockMode::Side ? "side" : "auto";
  const char* menu = kMenuNames[static_cast<size_t>(menuIndex)];
  // `value` points at a string literal, so the pointer stays good until the queued save runs. The
  // menu's name in the key keeps the saves of two menus apart.
  saveInBackground(std::string("menu dock ") + menu, [this, menu, value] {
    (void)savePrefsField([&](Prefs& prefs) { prefs.menuDocks[menu] = value; });
  });
}

void PrefsStore::ApplyQuietLogPref() { setQuiet_(loadPrefs().quietLog); }

void PrefsStore::setQuietLog(bool on) {
  setQuiet_(on);
  saveInBackground("quiet log", [this, on] { (void)savePrefsField([on](Prefs& prefs) { prefs.quietLog = on; }); });
}

void PrefsStore::setRailFolded(bool folded) {
  saveInBackground("rail folded",
                   [this, folded] { (void)savePrefsField([folded](Prefs& prefs) { prefs.railFolded = folded; }); });
}

// Goes to the raw JSON because loadPrefs fills absent keys with defaults, which would hide whether
// a flag was ever stored.
std::optional<int> PrefsStore::legacyViewerTheme() const {
  auto text = base::readStoredFile(path_, kPrefsFileRules);
  if (!text || !*text) return std::nullopt;
  auto parsed = base::parseJson(**text, kMaxPrefsBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<bool> flags[2];  // homeDark, dark: the first one present decides
  const char* keys[2] = {"homeDark", "dark"};
  for (int i = 0; i < 2; ++i) {
    const base::Json* member = base::findKey(*parsed, keys[i]);
    // A null counts as absent: {"homeDark": null, "dark": true} gives the dark theme by the second
    // key.
    if (member == nullptr || member->is_null()) continue;
    if (!member->is_boolean()) return std::nullopt;  // the file does not decode
    flags[i] = member->get<bool>();
  }
  for (const auto& flag : flags)
    if (flag) return *flag ? kThemeDark : kThemeLight;
  return std::nullopt;
}

std::string PrefsStore::hostNickname(std::string_view target) {
  // The lookup runs on this shared snapshot without the lock; a drop meanwhile resets only the
  // member, not the map held here.
  std::shared_ptr<const std::map<std::string, std::string>> names;
  {
    std::lock_guard lock(cacheMutex_);
    names = bookNames_;
  }
  if (!names) {
    auto built = std::make_shared<std::map<std::string, std::string>>();
    for (const BookEntry& entry : loadPrefs().book) {
      // A name that only repeats the address is no nickname; left out, it gives the caller the
      // same empty string as an unknown host.
      if (entry.name.empty() || base::equalFoldAscii(entry.name, entry.addr)) continue;
      (*built)[addrKey(entry.addr)] = entry.name;  // a later entry wins
    }
    names = built;
    std::lock_guard lock(cacheMutex_);
    bookNames_ = names;
  }
  const auto it = names->find(addrKey(target));
  return it == names->end() ? std::string() : it->second;
}

void PrefsStore::dropBookNameCache() {
  std::lock_guard lock(cacheMutex_);
  bookNames_.reset();
}

std::shared_ptr<const TextMap> PrefsStore::nickMap() {
  // The file is read outside the lock, so the generation seen before tells whether the result may
  // be cached: if it was 4 and a drop made it 5, this caller still gets its map but the next one
  // reads again.
  uint64_t generation = 0;
  {
    std::lock_guard lock(cacheMutex_);
    if (nicks_) return nicks_;
    generation = nicksGeneration_;
  }
  auto built = std::make_shared<const TextMap>(loadPrefs().nicks);
  std::lock_guard lock(cacheMutex_);
  // A drop while the file was read may have come after a newer write: that copy is not kept.
  if (generation == nicksGeneration_) nicks_ = built;
  return built;
}

void PrefsStore::invalidateNicks() {
  std::lock_guard lock(cacheMutex_);
  nicks_.reset();
  // Counts even when nothing was cached, since a load under way can notice the drop only by this
  // number.
  ++nicksGeneration_;
}

// `change` runs twice, on the cached names now and on the file's names in the save, so it must
// bear repeating and own what it captures. The first run holds cacheMutex_: it must not call back
// into members that lock it.
void PrefsStore::changeNicks(const std::string& saveKey, std::function<void(TextMap&)> change) {
  const std::shared_ptr<const TextMap> loaded = nickMap();
  uint64_t published = 0;
  {
    std::lock_guard lock(cacheMutex_);
    // The cached map may have moved on since nickMap returned, so it is preferred to `loaded`. It
    // is copied, not edited, because earlier callers may still be reading it.
    auto changed = std::make_shared<TextMap>(nicks_ ? *nicks_ : *loaded);
    change(*changed);
    nicks_ = std::move(changed);
    // With two quick changes published as 5 and 6, the save of 5 finds 6 and leaves the cache
    // alone; the save of 6 clears it.
    published = ++nicksGeneration_;
  }
  saveInBackground("nicks " + saveKey, [this, change = std::move(change), published] {
    (void)savePrefsField([&](Prefs& prefs) { change(prefs.nicks); });
    // Read again from the file (with other programs' names) unless a later change is cached:
    // that one's own save reads it again.
    std::lock_guard lock(cacheMutex_);
    if (nicksGeneration_ != published) return;
    nicks_.reset();
    ++nicksGeneration_;
  });
}

}  // namespace viewerapp
