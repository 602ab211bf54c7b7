#include "viewerapp/session/prefs_store.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/format.h"
#include "base/stdlog.h"
#include "base/stored_file.h"
#include "base/syserror.h"
#include "base/task.h"
#include "dbg/quiet.h"

namespace viewerapp {
namespace {

// How often the end of the process looks again for an update under way on another task.
constexpr auto kFinishPoll = std::chrono::milliseconds(2);

}  // namespace

std::string prefsPath() {
  std::string dir;
  if (auto config = base::userConfigDir()) dir = *config;
  else dir = base::tempDir();
  return base::joinPath(dir, kPrefsFileName);
}

base::Status replacePrefsFile(const std::string& path, std::string_view bytes) {
  auto written = base::writeFileAtomic(path, bytes, {.mode = 0600, .tempPrefix = kPrefsTempPrefix});
  if (!written) return base::fail(base::Error::wrap("prefs", written.error()));
  return base::ok();
}

PrefsStore::PrefsStore(PrefsStoreOptions options)
    : path_(std::move(options.path)),
      credentials_(std::move(options.credentials)),
      setQuiet_(options.setQuiet ? std::move(options.setQuiet) : std::function<void(bool)>(dbg::SetQuiet)),
      isDirectory_(options.isDirectory ? std::move(options.isDirectory)
                                       : std::function<bool(const std::string&)>(base::isDirectory)),
      reportSaveFailure_(options.reportSaveFailure ? std::move(options.reportSaveFailure)
                                                   : SaveFailureReporter(base::reportSaveFailure)),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()) {}

PrefsStore::~PrefsStore() {
  // A save still queued or running reads and writes through this store: it ends first.
  while (!saves_.waitIdle(std::chrono::seconds(1))) dbg::Quiet("prefs: waiting for a background save to end");
}

void PrefsStore::saveInBackground(std::string key, std::function<void()> work) {
  // request() drops the body when no task starts: a copy keeps it for running it here.
  std::function<void()> fallback = work;
  if (auto started = saves_.request(std::move(key), std::move(work)); !started) {
    dbg::Quiet("prefs: saving on this task: %v", started.error());
    fallback();
  }
}

PrefsStore& PrefsStore::process() {
  // Never destroyed: background saves may still run while the process exits.
  static PrefsStore* store = [] {
    PrefsStoreOptions options;
    options.path = prefsPath();
    options.credentials = platform::newUserCredentialStore();
    return new PrefsStore(std::move(options));
  }();
  return *store;
}

namespace {

enum class FileState { Usable, Missing, Damaged };

// Decodes the file's text (as readStoredFile gave it) onto `into`, and its stamps into `order`.
FileState decodeStoredText(const base::Result<std::optional<std::string>>& text, Prefs& into,
                           std::optional<WriteOrder>& order) {
  if (!text) return FileState::Damaged;
  if (!*text) return FileState::Missing;
  return decodePrefsInto(**text, into, &order) ? FileState::Usable : FileState::Damaged;
}

Prefs withoutSecrets(Prefs prefs) {
  prefs.e2ePin.clear();
  prefs.e2eKeys.clear();
  prefs.grants.clear();
  return prefs;
}

}  // namespace

bool PrefsStore::readSecretsInto(Prefs& prefs) const {
  if (!credentials_) return false;
  auto item = credentials_->load();
  if (!item) return false;
  return !*item || decodeSecretsInto(**item, prefs);
}

Prefs PrefsStore::readPrefsRaw() const {
  Prefs prefs;  // absent keys keep the built-in defaults, so a save never flips "dark" & co. to false
  std::optional<WriteOrder> order;
  const auto text = base::readStoredFile(path_, kPrefsFileRules);
  const bool usable = decodeStoredText(text, prefs, order) == FileState::Usable;
  // A program that loaded the file and has not saved yet holds what it loaded.
  if (usable) {
    std::lock_guard lock(knownMutex_);
    if (!known_) known_ = KnownRecord{withoutSecrets(prefs), order.value_or(WriteOrder{})};
  }
  readSecretsInto(prefs);
  return prefs;
}

std::optional<PrefsStore::KnownRecord> PrefsStore::knownRecord() const {
  std::lock_guard lock(knownMutex_);
  return known_;
}

void PrefsStore::setKnown(const Prefs& record, const WriteOrder& order) const {
  KnownRecord copy{withoutSecrets(record), order};
  std::lock_guard lock(knownMutex_);
  known_ = std::move(copy);
}

Prefs PrefsStore::readPrefsForUpdate(const PrefsUpdateLock& held) {
  const auto text = base::readStoredFile(path_, kPrefsFileRules);
  Prefs record;
  std::optional<WriteOrder> order;
  const FileState state = decodeStoredText(text, record, order);
  const std::optional<KnownRecord> known = knownRecord();
  if (state != FileState::Usable) {
    // Nothing of the file to build on: everything this program holds, under what still decodes
    // (that much was written since), each part with the stamp it was read or written with.
    const KnownRecord base = known.value_or(KnownRecord{});
    record = base.record;
    std::optional<WriteOrder> damagedOrder;
    (void)decodeStoredText(text, record, damagedOrder);
    order = rebuiltOrder(base.record, base.order, record, damagedOrder.value_or(WriteOrder{}));
  }
  if (known && order) {
    // Where the file holds an older value of a part this program wrote (another program wrote the
    // file again from its older copy), this program's goes back.
    reconcileOwnParts(own_, known->record, record, *order);
  } else if (known) {
    // Written by an earlier version, which keeps no stamps: what changed since is someone else's,
    // and what still stands keeps this program's stamps.
    forgetChangedParts(own_, known->record, record);
    order = own_;
  }
  SaveCycle cycle;
  cycle.order = order.value_or(WriteOrder{});
  setKnown(record, cycle.order);
  const bool secretsWhole = readSecretsInto(record);
  cycle.update = updates_;
  cycle.fileWhole = held.acrossPrograms_ && state == FileState::Usable;
  cycle.secretsWhole = held.acrossPrograms_ && secretsWhole;
  cycle.read = record;
  cycle_ = std::move(cycle);
  return record;
}

Prefs PrefsStore::loadPrefs() const {
  Prefs prefs = readPrefsRaw();
  if (prefs.menuDocks.empty() && !prefs.menuDock.empty()) prefs.menuDocks = {{"screen", prefs.menuDock}};
  if (!prefs.localPath.empty() && !isDirectory_(prefs.localPath)) prefs.localPath.clear();
  return prefs;
}

// Before a write replaces the file: keep what the record could not take in.
base::Status PrefsStore::keepUndecodableFile() {
  auto kept = base::keepUndecodableStoredFile(path_, kPrefsFileRules, [](std::string_view text) {
    Prefs scratch;
    return decodePrefsInto(text, scratch);
  });
  if (!kept) return base::fail(base::errorf("prefs: %s is left in place: %w", path_, kept.error()));
  return base::ok();
}

base::Status PrefsStore::keepUndecodableSecrets() {
  if (!credentials_) return base::fail("prefs: no credential store");
  auto item = credentials_->load();
  if (!item && !item.error().is(base::kBadStoredFile))
    return base::fail(base::errorf("prefs: the credential item cannot be read and is left in place: %w", item.error()));
  if (item && !*item) return base::ok();
  Prefs scratch;
  if (item && decodeSecretsInto(**item, scratch)) return base::ok();
  auto kept = credentials_->keepCopy();
  if (!kept) return base::fail(base::errorf("prefs: keep a copy of the credential item: %w", kept.error()));
  return base::ok();
}

base::Status PrefsStore::writePrefsLocked(const Prefs& prefs) {
  std::optional<SaveCycle> cycle = std::exchange(cycle_, std::nullopt);
  // A write without a read of its own changes what this program last knew.
  const KnownRecord before = cycle ? KnownRecord{cycle->read, cycle->order} : knownRecord().value_or(KnownRecord{});
  const uint64_t stamp = writeStamp(before.order, clock_);
  WriteOrder order = before.order;
  stampChanges(before.record, prefs, stamp, order);
  boundRemovedStamps(prefs, order);
  ZVN_TRY(const std::string fileText, encodePrefsFile(prefs, &order));
  const std::string secretsText = encodeSecrets(prefs);
  // Refused before anything is written: the next start would set a file it cannot read aside,
  // and with it everything the file held.
  if (fileText.size() > kMaxPrefsBytes)
    return reportFailure(base::SavedThing::Preferences,
                         base::Error(base::format("prefs: the preferences would take %d bytes, more than the %d a "
                                                  "start reads — not saved",
                                                  fileText.size(), kMaxPrefsBytes)));
  if (secretsText.size() > platform::kMaxItemBytes)
    return reportFailure(base::SavedThing::Secrets,
                         base::Error(base::format("prefs: the secret members would take %d bytes, more than the %d a "
                                                  "start reads — not saved",
                                                  secretsText.size(), platform::kMaxItemBytes)));
  // What this hold's read found whole has nothing to keep aside: not read and decoded again.
  const bool readThisHold = cycle && cycle->update == updates_;
  if (!(readThisHold && cycle->secretsWhole)) {
    if (auto kept = keepUndecodableSecrets(); !kept) return reportFailure(base::SavedThing::Secrets, kept.error());
  }
  if (!(readThisHold && cycle->fileWhole)) {
    if (auto kept = keepUndecodableFile(); !kept) return reportFailure(base::SavedThing::Preferences, kept.error());
  }
  if (auto saved = credentials_->save(secretsText); !saved)
    return reportFailure(base::SavedThing::Secrets,
                         base::Error::wrap("prefs: save the secret members", saved.error()));
  if (auto replaced = replacePrefsFile(path_, fileText); !replaced)
    return reportFailure(base::SavedThing::Preferences, replaced.error());
  stampChanges(before.record, prefs, stamp, own_);
  setKnown(prefs, order);
  return base::ok();
}

base::Status PrefsStore::reportFailure(base::SavedThing thing, const base::Error& error) {
  reportSaveFailure_(thing, error);
  return base::fail(error);
}

PrefsUpdateLock::PrefsUpdateLock(PrefsStore& store, std::unique_lock<std::mutex> inProcess,
                                 base::Result<std::unique_ptr<base::FileLock>> acrossPrograms)
    : store_(store), inProcess_(std::move(inProcess)) {
  if (acrossPrograms) acrossPrograms_ = std::move(*acrossPrograms);
  else missed_ = acrossPrograms.error();
}

PrefsUpdateLock::~PrefsUpdateLock() {
  // An update counted besides this one waits for prefsMutex_ (this one holds it), so the lock
  // file passed on is taken at once, and let go by the last of them.
  const bool passOn = acrossPrograms_ && store_.updatesUnderway_.load() > 1 &&
                      store_.updatesInFileLock_ < kMaxUpdatesPerFileLock;
  if (passOn) store_.passedFileLock_ = std::move(acrossPrograms_);
  acrossPrograms_.reset();  // the other programs' turn first, then this process's
  inProcess_.unlock();
  if (missed_) base::logf("prefs: saved without the other programs' lock: %v", *missed_);
  store_.updatesUnderway_.fetch_sub(1);
}

PrefsUpdateLock PrefsStore::lockForUpdate() {
  updatesUnderway_.fetch_add(1);  // counted while it waits its turn: the end of the process waits for it
  std::unique_lock inProcess(prefsMutex_);
  ++updates_;
  if (passedFileLock_) {
    ++updatesInFileLock_;
    return PrefsUpdateLock(*this, std::move(inProcess), std::move(passedFileLock_));
  }
  updatesInFileLock_ = 1;
  // Another program runs the same cycle on the same files; without its lock one of the two would
  // write back a record read before the other's write, and lose that write's keys and grants.
  // Only a lock file of ours: in a shared folder (the fallback $TMPDIR) another user could hold
  // one of theirs for ever.
  auto acquired = base::FileLock::acquire(path_ + kPrefsLockSuffix,
                                          {.wait = kPrefsLockWait, .ownOnly = true, .waitsEnd = &lockWaitsEnd_});
  if (!acquired) return PrefsUpdateLock(*this, std::move(inProcess), base::fail(acquired.error()));
  return PrefsUpdateLock(*this, std::move(inProcess), std::make_unique<base::FileLock>(std::move(*acquired)));
}

bool PrefsStore::finishSaves(std::chrono::steady_clock::time_point by) const {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const base::Duration left = by > now ? base::Duration(by - now) : base::Duration::zero();
    // The queue first; an update of another task needs no wake-up of its own, so it is polled.
    if (saves_.waitIdle(left) && updatesUnderway_.load() == 0 && saves_.waitIdle(base::Duration::zero())) return true;
    if (now >= by) return false;
    std::this_thread::sleep_for(std::min<base::Duration>(kFinishPoll, left));
  }
}

base::Status PrefsStore::savePrefsField(const std::function<void(Prefs&)>& change) {
  const PrefsUpdateLock held = lockForUpdate();
  Prefs stored = readPrefsForUpdate(held);
  change(stored);
  return writePrefsLocked(stored);
}

base::Status PrefsStore::saveWholeCopy(const Prefs& sessionCopy, const Prefs& base) {
  const PrefsUpdateLock held = lockForUpdate();
  return writePrefsLocked(mergeSessionChanges(sessionCopy, base, readPrefsForUpdate(held)));
}

}  // namespace viewerapp
