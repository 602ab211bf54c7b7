// Two viewer programs on one preference file that is damaged or deleted while they run: whichever
// of them writes the file again from what it held, every part ends holding the newest value any
// program wrote, whether that program or the other wrote last, before or after the damage, with
// the lock file free, held by a third program, or a second name of another file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_lock.h"
#include "base/json.h"
#include "base/text.h"
#include "viewerapp/session/prefs_fixture.h"
#include "viewerapp/session/prefs_write_order.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;
using testing_support::PrefsTest;

// One part of the record: how a program writes value v of it (0 takes it away, or back to its
// default), and how it reads back.
struct Part {
  const char* name;
  bool sessionOwned;  // written by a session's whole-copy save, else by a per-field save
  std::function<void(Prefs&, int)> set;
  std::function<std::string(const Prefs&)> get;
};

std::string entryOf(const TextMap& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? "(none)" : found->second;
}

void setEntry(TextMap& map, const std::string& key, std::string value, int v) {
  if (v == 0) map.erase(key);
  else map[key] = std::move(value);
}

const std::vector<Part>& parts() {
  static const std::vector<Part> all = {
      {"language", false, [](Prefs& p, int v) { p.lang = std::vector<std::string>{"", "da", "es", "sv"}.at(v); },
       [](const Prefs& p) { return p.lang; }},
      {"window width", true, [](Prefs& p, int v) { p.winW = v == 0 ? 0 : 800 + v; },
       [](const Prefs& p) { return std::to_string(p.winW); }},
      {"remembered folder", true, [](Prefs& p, int v) { setEntry(p.remotePaths, "h", "/v" + std::to_string(v), v); },
       [](const Prefs& p) { return entryOf(p.remotePaths, "h"); }},
      {"nickname", false, [](Prefs& p, int v) { setEntry(p.nicks, "h", "Nick " + std::to_string(v), v); },
       [](const Prefs& p) { return entryOf(p.nicks, "h"); }},
      {"menu dock", false,
       [](Prefs& p, int v) { setEntry(p.menuDocks, "files", std::vector<std::string>{"", "bar", "side", "auto"}.at(v), v); },
       [](const Prefs& p) { return entryOf(p.menuDocks, "files"); }},
      {"book entry", false,
       [](Prefs& p, int v) {
         std::erase_if(p.book, [](const BookEntry& e) { return e.addr == "h"; });
         if (v != 0) p.book.push_back(testing_support::entry("h", "Desk " + std::to_string(v)));
       },
       [](const Prefs& p) {
         for (const BookEntry& e : p.book) {
           if (e.addr == "h") return e.name;
         }
         return std::string("(none)");
       }},
  };
  return all;
}

enum class LockFile { Free, HeldElsewhere, SecondNameOfAnotherFile };

class PrefsWriteOrderTest : public PrefsTest {
 protected:
  // One viewer program: its store and its session's copy, as the session last loaded or wrote it.
  struct Program {
    std::unique_ptr<PrefsStore> store;
    std::optional<Prefs> session;
    int unrelated = 0;
  };

  void write(Program& program, const Part& part, int v) {
    if (part.sessionOwned) {
      if (!program.session) program.session = program.store->loadPrefs();  // the session opens
      Prefs copy = *program.session;
      part.set(copy, v);
      ASSERT_TRUE(program.store->saveWholeCopy(copy, *program.session));
      program.session = copy;
    } else {
      ASSERT_TRUE(program.store->savePrefsField([&](Prefs& p) { part.set(p, v); }));
    }
  }

  // A save of something else: the program reads the file, puts back what it must, and writes.
  void writeSomethingElse(Program& program, const std::string& name) {
    const std::string value = std::to_string(++program.unrelated);
    ASSERT_TRUE(program.store->savePrefsField([&](Prefs& p) { p.remotePaths["other-" + name] = value; }));
  }

  // A viewer of an earlier version, which keeps no stamps, writes value v.
  void writeAsAnEarlierVersion(const Part& part, int v) {
    Prefs stored = makeStore()->readPrefsRaw();
    part.set(stored, v);
    auto text = encodePrefsFile(stored);
    ASSERT_TRUE(text);
    writePrefsFile(*text);
  }

  std::string stored(const Part& part) { return part.get(makeStore()->readPrefsRaw()); }
};

// Steps: "A1" program A writes value 1 of the part, "B0" B takes it away, "A-" A saves something
// else, "!" the file is damaged, "E2" an earlier version writes value 2. The part must end with
// the value written last.
TEST_F(PrefsWriteOrderTest, AfterADamagedFileEveryPartHoldsTheNewestValueAnyProgramWrote) {
  const struct {
    const char* steps;
    int newest;
  } sequences[] = {
      {"A1 B2 ! B3 A-", 3},     // the program that writes the file again changes the part in that save
      {"A1 B2 ! B- B3 A-", 3},  // ... or after it
      {"A1 B2 ! B- A-", 2},     // it wrote last, before the damage
      {"A1 B2 ! A- B-", 2},     // the other program writes it again from its older copy
      {"A1 B2 A3 ! B- A-", 3},  // the program that puts back wrote last
      {"A1 B2 ! A3 B-", 3},
      {"A1 B- ! B- A-", 1},  // only one program wrote the part
      {"A1 ! B- A-", 1},     // ... and the other held no copy at all
      {"A1 B0 ! A- B-", 0},  // a part taken away stays away
      {"A1 B0 ! B- A-", 0},
      {"A1 E2 A-", 2},  // an earlier version's write stands
  };
  const struct {
    const char* name;
    bool deleted;
  } damages[] = {{"cut in half", false}, {"deleted", true}};
  const struct {
    const char* name;
    LockFile lock;
  } locks[] = {{"lock file free", LockFile::Free},
               {"lock file held by a third program", LockFile::HeldElsewhere},
               {"lock file a second name of another file", LockFile::SecondNameOfAnotherFile}};
  const std::string lockPath = path() + kPrefsLockSuffix;
  const std::string otherFile = temp_.file("config/notes.txt");
  const std::string otherText = "notes of the user\n";

  for (const Part& part : parts()) {
    for (const auto& sequence : sequences) {
      for (const auto& damage : damages) {
        for (const auto& lock : locks) {
          SCOPED_TRACE(::testing::Message() << part.name << ", " << sequence.steps << ", " << damage.name << ", "
                                            << lock.name);
          for (const std::string& file : {path(), path() + ".bad", lockPath, otherFile}) fs::remove(file);
          if (lock.lock == LockFile::SecondNameOfAnotherFile) {
            std::ofstream(otherFile, std::ios::binary) << otherText;
            fs::create_hard_link(otherFile, lockPath);
          }
          std::map<char, Program> programs;
          programs['A'].store = makeStore();
          programs['B'].store = makeStore();
          std::optional<base::FileLock> thirdProgram;

          for (const std::string& step : base::split(sequence.steps, " ")) {
            if (step == "!") {
              if (damage.deleted) fs::remove(path());
              else writePrefsFile(readPrefsFile().substr(0, readPrefsFile().size() / 2));
              if (lock.lock == LockFile::HeldElsewhere) {
                auto held = base::FileLock::acquire(lockPath, {.wait = std::chrono::seconds(5)});
                ASSERT_TRUE(held) << held.error().text();
                thirdProgram.emplace(std::move(*held));
                // Their waits end at once: each save goes on without the lock file, as after its wait.
                for (auto& [name, program] : programs) program.store->endLockWaitsBy(std::chrono::steady_clock::now());
              }
            } else if (step[0] == 'E') {
              writeAsAnEarlierVersion(part, step[1] - '0');
            } else if (step[1] == '-') {
              writeSomethingElse(programs.at(step[0]), std::string(1, step[0]));
            } else {
              write(programs.at(step[0]), part, step[1] - '0');
            }
          }

          Prefs want;
          part.set(want, sequence.newest);
          EXPECT_EQ(stored(part), part.get(want));
          // Each program's other saves are all there too.
          const Prefs all = makeStore()->readPrefsRaw();
          for (const auto& [name, program] : programs) {
            if (program.unrelated > 0) {
              EXPECT_EQ(entryOf(all.remotePaths, std::string("other-") + name), std::to_string(program.unrelated));
            }
          }
          if (lock.lock == LockFile::SecondNameOfAnotherFile) {
            std::ifstream in(otherFile, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), otherText) << "the other file is left as it was";
          }
        }
      }
    }
  }
}

// The stamps the file carries: each write stamps what it changed, above every stamp it read, even
// when the clock stands behind them; a removed entry keeps its stamp, within a bound.
TEST(WriteOrder, EachWriteStampsWhatItChangedAboveEverythingItRead) {
  class StoppedClock final : public base::Clock {
   public:
    base::SteadyTime now() const override { return {}; }
    base::WallTime wallNow() const override { return base::WallTime(std::chrono::microseconds(100)); }
    base::RealTime realDeadline(base::SteadyTime) const override { return std::chrono::steady_clock::now(); }
  } clock;
  WriteOrder order;
  order.members["lang"] = 500;
  EXPECT_EQ(writeStamp(order, clock), 501u) << "above the newest stamp read, though the clock says 100";
  EXPECT_EQ(writeStamp(WriteOrder{}, clock), 100u);

  Prefs before, after;
  before.nicks = {{"gone", "x"}, {"kept", "y"}};
  after.nicks = {{"kept", "y"}, {"new", "z"}};
  after.winW = 900;
  stampChanges(before, after, 7, order);
  EXPECT_EQ(order.members, (std::map<std::string, uint64_t>{{"lang", 500}, {"winW", 7}}));
  EXPECT_EQ(order.entries["nicks"], (std::map<std::string, uint64_t>{{"gone", 7}, {"new", 7}}));

  for (uint64_t i = 0; i < kMaxRemovedEntryStamps + 5; ++i) order.entries["nicks"]["removed-" + std::to_string(i)] = 10 + i;
  boundRemovedStamps(after, order);
  EXPECT_EQ(order.entries["nicks"].size(), kMaxRemovedEntryStamps + 1) << "the entry held, and the newest removals";
  EXPECT_TRUE(order.entries["nicks"].contains("new"));
  EXPECT_FALSE(order.entries["nicks"].contains("removed-0")) << "the oldest removals go first";

  // A stamp that is no whole number in range, or of no part the record has, reads as none.
  const auto json = base::parseJson(
      R"({"lang": 12, "winW": -3, "uiScale": 1.5, "unknown": 4, "nicks": {"a": 9007199254740993, "b": 2}, "port": "7"})");
  ASSERT_TRUE(json);
  WriteOrder read;
  ASSERT_TRUE(readWriteOrder(*json, read));
  EXPECT_EQ(read.members, (std::map<std::string, uint64_t>{{"lang", 12}}));
  EXPECT_EQ(read.entries, (std::map<std::string, std::map<std::string, uint64_t>>{{"nicks", {{"b", 2}}}}));
  EXPECT_FALSE(readWriteOrder(base::Json::array(), read));
}

}  // namespace
}  // namespace viewerapp
