/*
 * Checks a command-line parser that follows the syntax and messages of Go's flag package. A helper
 * registers one flag of each of three types and parses a list of arguments; the tables then
 * compare the values written, the arguments left over, or the kind of outcome with its error text.
 * A last test fixes the layout of the usage text.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
  bool on = false;
  std::string name;
  int count = 0;
};

// The flags write straight into out through the pointers registered here. A new FlagSet for each
// call keeps one row's arguments from reaching the next.
base::FlagSet::Outcome parse(std::vector<std::string> args, Parsed& out) {
  base::FlagSet flags("prog");
  flags.boolFlag("on", &out.on, "switch");
  flags.stringFlag("name", &out.name, "a name");
  flags.intFlag("count", &out.count, "a number");
  return flags.parse(args);
}

// An argument splits at its first "=", so "--name=a=b" gives "a=b". Integer prefixes choose the
// base: 017 is octal, 8 + 7 = 15, and 0b101 is 5.
TEST(FlagSet, GoSyntax) {
  struct Case {
    std::vector<std::string> args;
    bool on;
    std::string name;
    int count;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, "", 0, {}},
      {{"-on", "-name", "x", "-count=7"}, true, "x", 7, {}},
      {{"--on=false", "--name=a=b", "--count", "-3"}, false, "a=b", -3, {}},
      {{"-on", "false"}, true, "", 0, {"false"}},          // a boolean takes no separate value
      {{"-name", "-on"}, false, "-on", 0, {}},             // a value may start with a dash
      {{"-count=0x1F"}, false, "", 31, {}},
      {{"-count=017"}, false, "", 15, {}},
      {{"-count=0b101"}, false, "", 5, {}},
      {{"-count=1_000"}, false, "", 1000, {}},
      {{"-on=T", "-name="}, true, "", 0, {}},
      {{"-name", "a", "-name", "b"}, false, "b", 0, {}},   // the last one wins
      {{"plain", "-on"}, false, "", 0, {"plain", "-on"}},  // flags end at the first other argument
      {{"-", "-on"}, false, "", 0, {"-", "-on"}},
      {{"--", "-on"}, false, "", 0, {"-on"}},
  };
  for (const auto& c : cases) {
    Parsed got;
    const auto outcome = parse(c.args, got);
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_EQ(outcome.kind, base::FlagSet::Outcome::Kind::Parsed) << outcome.error;
    EXPECT_EQ(got.on, c.on);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.count, c.count);
    EXPECT_EQ(outcome.rest, c.rest);
  }
}

// Text that is no number and a number too large for an int get different reasons. Help ends the
// parsing, so the unknown flag after "--help" is not reported.
TEST(FlagSet, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    base::FlagSet::Outcome::Kind kind;
    std::string error;
  } cases[] = {
      {{"-nope"}, base::FlagSet::Outcome::Kind::Failed, "flag provided but not defined: -nope"},
      {{"---on"}, base::FlagSet::Outcome::Kind::Failed, "bad flag syntax: ---on"},
      {{"-=x"}, base::FlagSet::Outcome::Kind::Failed, "bad flag syntax: -=x"},
      {{"-name"}, base::FlagSet::Outcome::Kind::Failed, "flag needs an argument: -name"},
      {{"-on=maybe"}, base::FlagSet::Outcome::Kind::Failed, "invalid boolean value \"maybe\" for -on: parse error"},
      {{"-count", "x1"}, base::FlagSet::Outcome::Kind::Failed, "invalid value \"x1\" for flag -count: parse error"},
      {{"-count=1__0"}, base::FlagSet::Outcome::Kind::Failed, "invalid value \"1__0\" for flag -count: parse error"},
      {{"-count=99999999999"}, base::FlagSet::Outcome::Kind::Failed,
       "invalid value \"99999999999\" for flag -count: value out of range"},
      {{"-h"}, base::FlagSet::Outcome::Kind::Help, ""},
      {{"--help", "-nope"}, base::FlagSet::Outcome::Kind::Help, ""},
  };
  for (const auto& c : cases) {
    Parsed got;
    const auto outcome = parse(c.args, got);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.error, c.error);
  }
}

// Flags are listed by name, not in the order registered here (n, on, name). A default is shown for
// "dflt" but not for 0 or false.
TEST(FlagSet, UsageLikeGo) {
  base::FlagSet flags("prog");
  bool on = false;
  std::string name = "dflt";
  int n = 0;
  flags.intFlag("n", &n, "short name");
  flags.boolFlag("on", &on, "switch");
  flags.stringFlag("name", &name, "a name");
  EXPECT_EQ(flags.usage(),
            "Usage of prog:\n"
            "  -n int\n    \tshort name\n"
            "  -name string\n    \ta name (default \"dflt\")\n"
            "  -on\n    \tswitch\n");
}

}  // namespace
