// Another viewer process for the tests of programs that share one configuration folder: through
// sessions of its own, it saves what a session saves as the person works, into the preferences
// file and secrets item of its environment ($XDG_CONFIG_HOME).
//
//   zvn-prefssave <name> <count>
//   zvn-prefssave --hold <lock file>
//
// Round i (0 to count - 1) works in the session of host "<name>-host-<i mod 10>":
//   - saves the key "key-<name>-<i>" for the host "<name>-key-<i mod 100>" (a new entry in each
//     of the first 100 rounds, then a new key for one of them),
//   - remembers the grant token "grant-<name>-<i>" of its host (saved in the background, as a
//     session saves the host's grant),
//   - remembers its host as reached (the recent-host book),
//   - in the last ten rounds of every 250, remembers "/<name>/folder-<i>" as the last folder
//     listed on its host (the session's whole-copy save, in the background);
// and every 50th round the home remembers the computer "<name>-pc-<(i / 50) mod 3>" with the key
// "pc-key-<name>-<i>" as a connect from the Connect page does (desktop.json, in the background).
// Every tenth round it looks at the stored keys of the other programs; its last line says at how
// many of these looks they had changed since the one before ("others saved between <n> of <m>"):
// the other program's saves came between its own. It then waits for the background saves and
// ends the sessions. Its first line of output is the preferences file's path.
//
// With --hold it is a program stopped in the middle of a save: it takes the lock file, says
// "held" and keeps it until its standard input ends.
//
//   zvn-prefssave --session <name> <window width>
//
// With --session it is a viewer with one session on the host "<name>-host" that the person has
// worked in: a key saved for "<name>-key" ("key-<name>"), the host's grant ("grant-<name>"), the
// host in the recent-host book, "/<name>/folder" listed on it, "/<name>/local" listed locally,
// the local pane sorted by size, descending, with columns of <width> / 10, 100 and 90, and the
// window at <width> x 600. Once all of that is saved it says "ready"; at the line "close" (or the
// end of its standard input) its window closes as the viewer's does: the session's copy is saved
// with the window size again, then the program ends.
// With --close it is a viewer closed right after a host accepted it: its session to
// "<name>-host" becomes connected (the book entry), remembers the host's grant
// "grant-<name>" and the folder "/<name>/folder" listed on it, and the home remembers the
// computer "<name>-pc"; it then says "closing" and ends as the last window's close ends the
// process (the saves' last waits and writes, then the end without waiting for anything else),
// saying first "ended after <ms> ms".
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_lock.h"
#include "base/task.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/prefs_store.h"
#include "viewerapp/session/session_texts.h"
#include "viewerapp/window/last_saves.h"

namespace {

// Hosts with a session per program: two programs together fill the recent-host book (20) without
// one entry being pruned, and stay far below the grants kept (64).
constexpr int kSessions = 10;
// Hosts with a saved key per program. Every save reads and writes all the keys: a key per round
// would make the last of a thousand saves read two thousand, and the run last minutes.
constexpr int kKeyHosts = 100;
constexpr auto kSavesWait = std::chrono::seconds(60);
// Each session remembers a folder once in this many rounds (in the last of them): every save of
// the record costs as much as a key's, and one a visit would make the run a third longer. The
// saves of two programs still come between each other's all through the run.
constexpr int kRoundsPerFolders = 250;
// Rounds per connect from the home, and the computers it connects to: two programs together
// keep all of them among the home's recent computers (kMaxRecents).
constexpr int kRoundsPerHomeConnect = 50;
constexpr int kHomeComputers = 3;
// Rounds per look at the other programs' keys.
constexpr int kRoundsPerLook = 10;

// The keys the other programs saved, as one text: it changes with each of their key saves.
std::string othersKeys(const viewerapp::PrefsStore& store, const std::string& name) {
  std::string keys;
  for (const auto& [host, key] : store.readPrefsRaw().e2eKeys) {
    if (!host.starts_with(name + "-")) keys += host + "=" + key + "\n";
  }
  return keys;
}

constexpr int kWindowHeight = 600;

int usage() {
  std::fprintf(stderr,
               "usage: zvn-prefssave <name> <count>\n       zvn-prefssave --hold <lock file>\n"
               "       zvn-prefssave --session <name> <window width>\n"
               "       zvn-prefssave --close <name>\n");
  return 2;
}

bool readNumber(const char* text, int& out) {
  const char* end = text + std::strlen(text);
  const auto read = std::from_chars(text, end, out);
  return read.ec == std::errc() && read.ptr == end;
}

bool savesWritten(viewerapp::PrefsStore& store) {
  if (store.waitForSaves(kSavesWait)) return true;
  std::fprintf(stderr, "the background saves did not end within %lld s\n", static_cast<long long>(kSavesWait.count()));
  return false;
}

int workInOneSession(const std::string& name, int width) {
  viewerapp::PrefsStore& store = viewerapp::PrefsStore::process();
  std::printf("%s\n", store.path().c_str());
  std::fflush(stdout);
  std::shared_ptr<viewerapp::App> session =
      viewerapp::newApp(name + "-host", 9150, "prefs-saver", true, viewerapp::withSessionParts({}));
  if (auto saved = session->saveE2EKeyForHost(name + "-key", "key-" + name); !saved) {
    std::fprintf(stderr, "the key was not saved: %s\n", saved.error().text().c_str());
    return 1;
  }
  session->rememberGrantToken("grant-" + name);
  session->rememberHost();
  session->rememberHostFolder("/" + name + "/folder");
  session->setLocalPathPref("/" + name + "/local");
  viewerapp::paneLayoutPrefs layout;
  layout.localSortKey = 1;
  layout.localSortAsc = false;
  layout.localCols = {width / 10, 100, 90};
  (void)session->updatePaneLayout(layout);
  session->setWinSize(width, kWindowHeight);
  session->savePrefs();
  if (!savesWritten(store)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr && std::strncmp(line, "close", 5) != 0) {
  }
  // The window's destroy: the active tab's copy, with the size that window kept.
  session->setWinSize(width, kWindowHeight);
  session->savePrefs();
  const bool written = savesWritten(store);
  session->disconnect();
  const bool ended = base::waitForBackgroundTasks(kSavesWait);
  session.reset();
  return written && ended ? 0 : 1;
}

int holdLock(const std::string& path) {
  auto held = base::FileLock::acquire(path, {.wait = std::chrono::seconds(10)});
  if (!held) {
    std::fprintf(stderr, "the lock was not had: %s\n", held.error().text().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char ignored[256];
  while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
  }
  return 0;
}

[[noreturn]] void closeRightAfterAcceptance(const std::string& name) {
  viewerapp::PrefsStore& store = viewerapp::PrefsStore::process();
  std::printf("%s\n", store.path().c_str());
  std::fflush(stdout);
  std::unique_ptr<viewerapp::zvnHomeState> home = viewerapp::zvnHomeState::create(nullptr);
  auto session = viewerapp::newApp(name + "-host", 9150, "prefs-saver", true, viewerapp::withSessionParts({}));
  session->setState(viewerapp::kStateConnected, "");
  session->rememberGrantToken("grant-" + name);
  session->rememberHostFolder("/" + name + "/folder");
  home->remember(name + "-pc", "pc-key-" + name);

  std::printf("closing\n");
  std::fflush(stdout);
  const auto destroyedAt = std::chrono::steady_clock::now();
  const viewerapp::LastSavers savers{&store, home.get()};
  viewerapp::endLastLockWaits(savers, destroyedAt);
  const std::string unwritten = viewerapp::writeLastSaves(savers, destroyedAt);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - destroyedAt);
  if (!unwritten.empty()) std::printf("not written: %s\n", unwritten.c_str());
  std::printf("ended after %lld ms\n", static_cast<long long>(took.count()));
  std::fflush(nullptr);
  std::_Exit(0);  // as the window's end: nothing else is waited for
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  if (argc == 4 && std::strcmp(argv[1], "--session") == 0) {
    int width = 0;
    if (!readNumber(argv[3], width) || width <= 0 || argv[2][0] == '\0') return usage();
    return workInOneSession(argv[2], width);
  }
  if (argc != 3) return usage();
  if (std::strcmp(argv[1], "--hold") == 0) return holdLock(argv[2]);
  if (std::strcmp(argv[1], "--close") == 0) closeRightAfterAcceptance(argv[2]);
  const std::string name = argv[1];
  int count = 0;
  if (!readNumber(argv[2], count)) return usage();
  if (name.empty() || count <= 0) return usage();

  viewerapp::PrefsStore& store = viewerapp::PrefsStore::process();
  std::printf("%s\n", store.path().c_str());
  std::fflush(stdout);

  std::unique_ptr<viewerapp::zvnHomeState> home = viewerapp::zvnHomeState::create(nullptr);
  std::vector<std::shared_ptr<viewerapp::App>> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.push_back(viewerapp::newApp(name + "-host-" + std::to_string(i), 9150, "prefs-saver", true,
                                         viewerapp::withSessionParts({})));
  }
  int looks = 0, othersSaved = 0;
  std::string othersBefore = othersKeys(store, name);
  for (int round = 0; round < count; ++round) {
    if (round % kRoundsPerLook == kRoundsPerLook - 1) {
      std::string others = othersKeys(store, name);
      ++looks;
      if (others != othersBefore) ++othersSaved;
      othersBefore = std::move(others);
    }
    viewerapp::App& session = *sessions[static_cast<size_t>(round % kSessions)];
    const std::string number = std::to_string(round);
    const std::string keyHost = name + "-key-" + std::to_string(round % kKeyHosts);
    if (auto saved = session.saveE2EKeyForHost(keyHost, "key-" + name + "-" + number); !saved) {
      std::fprintf(stderr, "round %d: the key was not saved: %s\n", round, saved.error().text().c_str());
      return 1;
    }
    session.rememberGrantToken("grant-" + name + "-" + number);
    session.rememberHost();
    if (round % kRoundsPerFolders >= kRoundsPerFolders - kSessions)
      session.rememberHostFolder("/" + name + "/folder-" + number);
    if (round % kRoundsPerHomeConnect == 0) {
      const int computer = (round / kRoundsPerHomeConnect) % kHomeComputers;
      home->remember(name + "-pc-" + std::to_string(computer), "pc-key-" + name + "-" + number);
    }
  }
  const bool written = store.waitForSaves(kSavesWait) && home->waitForSaves(kSavesWait);
  home.reset();
  for (auto& session : sessions) session->disconnect();
  const bool ended = base::waitForBackgroundTasks(kSavesWait);
  sessions.clear();
  if (!written || !ended) {
    std::fprintf(stderr, "the background saves did not end within %lld s\n",
                 static_cast<long long>(kSavesWait.count()));
    return 1;
  }
  std::printf("others saved between %d of %d\n", othersSaved, looks);
  return 0;
}
