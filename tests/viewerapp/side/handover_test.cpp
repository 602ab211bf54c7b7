// The hand-over group on its own: the host's four kinds, the panel's three senders, and the
// readers, with the sends and the session log recorded.
#include "viewerapp/side/handover.h"

#include "wire/codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace viewerapp {
namespace {

// Feeds one handover object from both sides, host messages through handleHandover and panel calls
// through its own methods, then compares its readers with what arrived in `sent` and `log`. The
// callbacks capture the fixture by `this`, so the recorders outlive every group that make()
// returns and keep their content from one group to the next unless a test clears them. `linked`
// decides whether a send succeeds. A table of short scenarios covers the request, message and list
// rules; separate tests cover reset and the cutting and cleaning of text that a host supplies.
class HandoverTest : public ::testing::Test {
 protected:
  handover make() {
    return handover({
        .send = [this](const wire::Msg& msg) {
          // Recorded before the result is returned, so a send that fails because `linked` is false
          // still appears in `sent`. That is why the step with the failed ask expects two
          // control-request kinds.
          sent.push_back(msg);
          return linked;
        },
        .log = [this](const std::string& line) { log.push_back(line); },
        .redraw = [this] { ++redraws; },
    });
  }

  static wire::Msg msg(std::string kind, std::string text = {}, std::string name = {}, uint64_t from = 0) {
    wire::Msg out;
    out.Kind = std::move(kind);
    out.Text = std::move(text);
    out.Name = std::move(name);
    out.From = from;
    return out;
  }
  static wire::Msg viewerList(std::vector<wire::Viewer> viewers) {
    wire::Msg out = msg("viewer-list");
    out.Viewers = std::move(viewers);
    return out;
  }

  // Read at the moment of each send, so a step can drop and restore the link between two calls on
  // the same group.
  bool linked = true;
  std::vector<wire::Msg> sent;
  std::vector<std::string> log;
  // Not zeroed between groups; a test compares it with a value it took itself.
  int redraws = 0;
};

// Each step is done to a fresh group; `then` checks the group, the messages sent and the log.
TEST_F(HandoverTest, EdgeCases) {
  // `sentKinds` and `logLines` are compared whole and in order, so an empty list asserts that
  // nothing was sent or logged. `act` may hold expectations of its own about states that later
  // calls in the step replace.
  struct step {
    const char* name;
    std::function<void(handover&)> act;
    std::function<void(handover&)> check;
    std::vector<std::string> sentKinds;
    std::vector<std::string> logLines;
    // Turns off only the comparison with `logLines`, for a step whose log is too long to list; its
    // `check` then looks at the log itself.
    bool checkLooksAtTheLog = false;
  };
  const wire::Viewer self{.ID = 1, .Name = "me", .Self = true};
  const wire::Viewer other{.ID = 2, .Name = "ana", .Control = true, .Since = 1700000000};
  const std::vector<step> steps = {
      {"a second ask while the first is open sends nothing",
       [](handover& h) {
         h.RequestControl("need to type");
         h.RequestControl("again");
       },
       [&](handover& h) {
         EXPECT_TRUE(h.Pending());
         EXPECT_EQ(sent[0].Text, "need to type");
       },
       {"control-request"},
       {"asked for control of this machine"}},
      {"an ask without a reason leaves the text out", [](handover& h) { h.RequestControl(""); },
       [&](handover&) { EXPECT_EQ(wire::encode(sent[0]), R"({"kind":"control-request"})"); }, {"control-request"},
       {"asked for control of this machine"}},
      {"an answer with no request open sends and logs nothing",
       [](handover& h) { h.AnswerControlRequest("watch"); }, [](handover&) {}, {}, {}},
      {"two requests leave only the second; the answer goes to its asker",
       [](handover& h) {
         h.handleHandover(msg("control-request", "first", "ana", 2));
         // There is room for one open request: bo's replaces ana's completely, and ana's reason
         // "first" does not carry over to bo's empty one. The answer below therefore goes out with
         // From 3, not 2.
         h.handleHandover(msg("control-request", "", "bo", 3));
         EXPECT_EQ(h.Ask(), (controlAsk{3, "bo", ""}));
         h.AnswerControlRequest("leave");
       },
       [&](handover& h) {
         EXPECT_EQ(sent[0].Answer, "leave");
         EXPECT_EQ(sent[0].From, 3u);
         EXPECT_FALSE(h.Ask());
       },
       {"control-response"},
       {"ana is asking for control of this machine", "bo is asking for control of this machine",
        "handing over to bo and disconnecting once that machine confirms"}},
      {"watch yields with the asker's name",
       [](handover& h) {
         h.handleHandover(msg("control-request", "why", "ana", 2));
         h.AnswerControlRequest("watch");
       },
       [](handover&) {}, {"control-response"},
       {"ana is asking for control of this machine",
        "yielding control to ana — asking the person at that machine to confirm"}},
      {"refuse keeps control",
       [](handover& h) {
         h.handleHandover(msg("control-request", "", "ana", 2));
         h.AnswerControlRequest("refuse");
       },
       [&](handover&) { EXPECT_EQ(sent[0].Answer, "refuse"); }, {"control-response"},
       {"ana is asking for control of this machine", "kept control"}},
      {"60 messages keep the last 50, oldest first",
       [](handover& h) {
         for (int i = 0; i < 60; ++i) h.handleHandover(msg("viewer-message", "line " + std::to_string(i), "ana"));
       },
       [&](handover& h) {
         const auto lines = h.Lines();
         ASSERT_EQ(lines.size(), 50u);
         EXPECT_EQ(lines.front().Text, "line 10");
         EXPECT_EQ(lines.back().Text, "line 59");
         EXPECT_EQ(lines.back().Name, "ana");
         EXPECT_EQ(log.size(), 60u);
         EXPECT_EQ(log.back(), "ana (also on this machine): line 59");
       },
       {}, {}, true},
      {"own messages are lines named you; an empty one does nothing",
       [](handover& h) {
         // The empty text must neither send nor add a line, which is why one message and one line
         // are expected after two calls. Own messages are not written to the session log either.
         h.SendViewerMessage("");
         h.SendViewerMessage("hello all");
       },
       [&](handover& h) {
         ASSERT_EQ(h.Lines().size(), 1u);
         EXPECT_EQ(h.Lines()[0].Name, "you");
         EXPECT_EQ(h.Lines()[0].Text, "hello all");
         EXPECT_EQ(sent[0].Text, "hello all");
       },
       {"viewer-message"}, {}},
      {"Others is 0 for only this viewer and for an empty list",
       [&](handover& h) {
         // The viewer's own entry is not counted: {self} gives 0 and {self, other} gives 1. Each
         // list replaces the one before, and the empty one must give 0, not 1 - 2 or a stale 1.
         h.handleHandover(viewerList({self}));
         EXPECT_EQ(h.Others(), 0);
         h.handleHandover(viewerList({self, other}));
         EXPECT_EQ(h.Others(), 1);
         EXPECT_EQ(h.Viewers(), (std::vector<wire::Viewer>{self, other}));
         h.handleHandover(viewerList({}));
       },
       [](handover& h) {
         EXPECT_EQ(h.Others(), 0);
         EXPECT_TRUE(h.Viewers().empty());
       },
       {}, {}},
      {"control-granted without text or name clears the request state and logs nothing",
       [](handover& h) {
         // Opens both halves of the state, this viewer's own ask and another viewer's request, so
         // that one grant has to clear both. With neither text nor name there is nothing to say,
         // so the log keeps just the two earlier lines.
         h.RequestControl("");
         h.handleHandover(msg("control-request", "", "ana", 2));
         h.handleHandover(msg("control-granted"));
       },
       [](handover& h) {
         EXPECT_FALSE(h.Pending());
         EXPECT_FALSE(h.Ask());
       },
       {"control-request"}, {"asked for control of this machine", "ana is asking for control of this machine"}},
      {"control-granted says its text, else its name",
       [](handover& h) {
         // Carries both a text and a name: the text wins and the name is not logged. The next
         // message has only the name, which selects the other wording.
         h.handleHandover(msg("control-granted", "you have control", "ana"));
         h.handleHandover(msg("control-granted", "", "ana"));
       },
       [](handover&) {}, {}, {"control: you have control", "control is now with ana"}},
      {"a grant lets this viewer ask again",
       [](handover& h) {
         h.RequestControl("");
         h.handleHandover(msg("control-granted", "", "me"));
         // Would send nothing if the grant had left the first ask pending, as the step with two
         // asks in a row shows.
         h.RequestControl("");
       },
       [](handover& h) { EXPECT_TRUE(h.Pending()); }, {"control-request", "control-request"},
       {"asked for control of this machine", "control is now with me", "asked for control of this machine"}},
      {"an ask that could not be sent is not left open",
       [&](handover& h) {
         linked = false;
         // If the failed ask stayed pending, the one made after the link is back would be
         // swallowed and this viewer could not ask again until a grant or a reset.
         h.RequestControl("");
         EXPECT_FALSE(h.Pending());
         linked = true;
         h.RequestControl("");
       },
       [](handover& h) { EXPECT_TRUE(h.Pending()); }, {"control-request", "control-request"},
       {"could not ask for control — not connected", "asked for control of this machine"}},
      {"other kinds are not taken",
       [](handover& h) { EXPECT_FALSE(h.handleHandover(msg("chat", "hi", "ana"))); },
       [](handover& h) { EXPECT_TRUE(h.Lines().empty()); }, {}, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // The recorders belong to the fixture and are shared by all steps, so they are emptied before
    // each new group; otherwise one step's messages would count against the next.
    sent.clear();
    log.clear();
    linked = true;
    handover h = make();
    s.act(h);
    std::vector<std::string> kinds;
    for (const auto& m : sent) kinds.push_back(m.Kind);
    EXPECT_EQ(kinds, s.sentKinds);
    if (!s.checkLooksAtTheLog) {
      EXPECT_EQ(log, s.logLines);
    }
    s.check(h);
  }
}

TEST_F(HandoverTest, ResetForgetsEverything) {
  handover h = make();
  h.handleHandover(viewerList({{.ID = 2, .Name = "ana"}}));
  h.handleHandover(msg("viewer-message", "hi", "ana"));
  h.handleHandover(msg("control-request", "", "ana", 2));
  h.RequestControl("");
  // Taken after the four pieces of state are filled, so the redraw counted below can only come
  // from reset() itself.
  const int before = redraws;
  h.reset();
  EXPECT_TRUE(h.Viewers().empty());
  EXPECT_TRUE(h.Lines().empty());
  EXPECT_FALSE(h.Ask());
  EXPECT_FALSE(h.Pending());
  EXPECT_GT(redraws, before);
}

TEST_F(HandoverTest, WhatAHostHandsOverIsCut) {
  handover h = make();
  // Both texts are 100 bytes over their limit and made of one-byte characters, so the cut lands
  // exactly on the limit. The same pair goes through a message and a request because each is
  // stored separately.
  const std::string huge(kMaxViewerTextBytes + 100, 'x');
  const std::string longName(kMaxViewerNameBytes + 100, 'n');
  h.handleHandover(msg("viewer-message", huge, longName));
  h.handleHandover(msg("control-request", huge, longName, 9));
  ASSERT_EQ(h.Lines().size(), 1u);
  EXPECT_EQ(h.Lines()[0].Text.size(), kMaxViewerTextBytes);
  EXPECT_EQ(h.Lines()[0].Name.size(), kMaxViewerNameBytes);
  EXPECT_EQ(h.Ask()->Why.size(), kMaxViewerTextBytes);
  EXPECT_EQ(h.Ask()->Name.size(), kMaxViewerNameBytes);
}

// The panel drew a host's names and reasons as they came, escapes and reordering marks included,
// and every viewer of a list however long: a list of a million names was laid out each frame.
TEST_F(HandoverTest, WhatAHostHandsOverIsFitToShowAndTheListBounded) {
  handover h = make();
  // Holds an escape character and the UTF-8 bytes of U+202E, which reverses the direction of text.
  // Only those are removed: the printable "[2J" after the escape stays, giving "ana[2J (you)".
  const std::string spoof = "ana\x1b[2J\xE2\x80\xAE (you)";
  // The carriage return and the line feed each become a space, hence two spaces in "line  one".
  // The bell in the request's reason below leaves nothing behind.
  h.handleHandover(msg("viewer-message", "line\r\none", spoof));
  h.handleHandover(msg("control-request", "why\x07", spoof, 9));
  std::vector<wire::Viewer> many;
  // The number is appended at run time; a digit written straight after \x1b in the literal would
  // be read as part of the escape.
  for (uint64_t i = 0; i < 5000; ++i) many.push_back({.ID = i, .Name = "viewer\x1b" + std::to_string(i)});
  many.push_back({.ID = 9999, .Name = "me", .Self = true});
  h.handleHandover(viewerList(many));
  ASSERT_EQ(h.Lines().size(), 1u);
  EXPECT_EQ(h.Lines()[0].Name, "ana[2J (you)");
  EXPECT_EQ(h.Lines()[0].Text, "line  one");
  EXPECT_EQ(h.Ask()->Name, "ana[2J (you)");
  EXPECT_EQ(h.Ask()->Why, "why");
  const std::vector<wire::Viewer> kept = h.Viewers();
  // Of 5001 entries kMaxViewers remain. Dropping the tail alone would lose this viewer's own
  // entry, so it takes the last place, and Others() is one less than the limit.
  ASSERT_EQ(kept.size(), kMaxViewers);
  EXPECT_EQ(kept.front().Name, "viewer0");
  EXPECT_TRUE(kept.back().Self) << "this viewer's own entry, last of thousands, is kept";
  EXPECT_EQ(kept.back().Name, "me");
  EXPECT_EQ(h.Others(), int(kMaxViewers) - 1);
  // The log line is built from the cleaned name and text, not from the raw message.
  EXPECT_EQ(log.front(), "ana[2J (you) (also on this machine): line  one");
}

}  // namespace
}  // namespace viewerapp
