// The host's side of several viewers on one machine, driven by real viewer links: the list of
// viewers each one is sent, the messages passed between them, and control asked for, refused,
// given while watching and given while leaving, with the words a strict host refuses to act on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "link_viewer.h"

namespace fakehost {
namespace {

using fakehost_testing::kLinkWait;
using fakehost_testing::LinkViewer;

wire::Msg message(std::string kind, std::string text = {}) {
  wire::Msg msg;
  msg.Kind = std::move(kind);
  msg.Text = std::move(text);
  return msg;
}

std::unique_ptr<FakeHost> handoverHost() {
  Options options;
  options.handover = true;
  auto host = FakeHost::start(options);
  EXPECT_TRUE(host) << host.error().text();
  return host ? std::move(*host) : nullptr;
}

// Connects, says who it is and waits for the host's acceptance.
void join(LinkViewer& viewer, FakeHost& host, const std::string& name, bool control) {
  ASSERT_TRUE(viewer.connect(host, base::build::kBuiltinE2EKey, name, control));
  wire::Msg info = message("viewerinfo");
  info.Name = name;
  ASSERT_TRUE(viewer.link->sendCtrl(info));
  ASSERT_EQ(viewer.consents(1), std::vector<std::string>{"accepted"});
}

// "name:control:self" for each entry of the next list the viewer is sent.
std::vector<std::string> nextList(LinkViewer& viewer) {
  const auto list = viewer.next("viewer-list");
  if (!list) return {"no viewer-list"};
  std::vector<std::string> out;
  for (const wire::Viewer& v : list->Viewers) {
    out.push_back(v.Name + (v.Control ? ":control" : ":watching") + (v.Self ? ":self" : ""));
    EXPECT_GT(v.Since, 0) << v.Name;
  }
  return out;
}

uint64_t idOf(FakeHost& host, const std::string& name) {
  for (const wire::Viewer& v : host.viewers())
    if (v.Name == name) return v.ID;
  ADD_FAILURE() << name << " is not attached";
  return 0;
}

TEST(Handover, TheHostListsItsViewersAndPassesTheirMessages) {
  auto host = handoverHost();
  ASSERT_TRUE(host);
  LinkViewer ann, bob;
  join(ann, *host, "ann", true);
  EXPECT_EQ(nextList(ann), (std::vector<std::string>{"ann:control:self"}));
  join(bob, *host, "bob", true);
  const auto role = bob.next("role");
  ASSERT_TRUE(role) << "a viewer that asked for control while another has it is told it watches";
  EXPECT_FALSE(role->Control);
  EXPECT_EQ(role->Text, "ann has control");
  EXPECT_EQ(nextList(bob), (std::vector<std::string>{"ann:control", "bob:watching:self"}));
  EXPECT_EQ(nextList(ann), (std::vector<std::string>{"ann:control:self", "bob:watching"}));

  ASSERT_TRUE(bob.link->sendCtrl(message("viewer-message", "hello from bob")));
  const auto passed = ann.next("viewer-message");
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->Name, "bob");
  EXPECT_EQ(passed->Text, "hello from bob");
  ASSERT_TRUE(ann.link->sendCtrl(message("viewer-message", "hi bob")));
  const auto back = bob.next("viewer-message");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, "ann");
  EXPECT_EQ(back->Text, "hi bob");
  EXPECT_EQ(host->log().count([](const LogEntry& e) {
    return e.direction == Direction::Out && e.kind() == "viewer-message";
  }), 2u) << "a message goes to the others only, never back to its sender";

  // A viewer that goes leaves the list of the others.
  bob.link->close();
  EXPECT_EQ(nextList(ann), (std::vector<std::string>{"ann:control:self"}));
}

TEST(Handover, ControlIsAskedForRefusedAndGivenByTheViewerThatHasIt) {
  auto host = handoverHost();
  ASSERT_TRUE(host);
  LinkViewer ann, bob;
  join(ann, *host, "ann", true);
  join(bob, *host, "bob", false);
  EXPECT_EQ(nextList(ann).size(), 1u);
  EXPECT_EQ(nextList(ann).size(), 2u);
  const uint64_t bobID = idOf(*host, "bob");

  // Refused: the asker hears who kept control; nothing changes hands.
  ASSERT_TRUE(bob.link->sendCtrl(message("control-request", "I need the printer settings")));
  auto asked = ann.next("control-request");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->From, bobID);
  EXPECT_EQ(asked->Name, "bob");
  EXPECT_EQ(asked->Text, "I need the printer settings");
  wire::Msg refuse = message("control-response");
  refuse.Answer = "refuse";
  refuse.From = bobID;
  ASSERT_TRUE(ann.link->sendCtrl(refuse));
  auto kept = bob.next("control-granted");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Name, "ann");
  EXPECT_EQ(kept->Text, "ann kept control");
  EXPECT_EQ(host->viewers().front().Control, true);

  // What a strict host does not act on: an answer to nobody's request, an answer from the
  // watcher, a request from the viewer that has control.
  ASSERT_TRUE(ann.link->sendCtrl(refuse));
  wire::Msg fromWatcher = message("control-response");
  fromWatcher.Answer = "watch";
  fromWatcher.From = idOf(*host, "ann");
  ASSERT_TRUE(bob.link->sendCtrl(fromWatcher));
  ASSERT_TRUE(ann.link->sendCtrl(message("control-request")));
  for (const char* why : {"who did not ask", "without control", "has control"}) {
    EXPECT_TRUE(host->log().waitFor(
        [why](const LogEntry& e) { return e.event == "hand-over ignored" && e.detail.find(why) != std::string::npos; },
        kLinkWait))
        << why;
  }
  EXPECT_EQ(host->viewers().front().Control, true) << "control stayed with ann";

  // Given, ann keeps watching: each hears its new role, everyone the news and the new list.
  ASSERT_TRUE(bob.link->sendCtrl(message("control-request")));
  asked = ann.next("control-request");
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->Text.empty()) << "no reason given";
  wire::Msg watch = message("control-response");
  watch.Answer = "watch";
  watch.From = bobID;
  ASSERT_TRUE(ann.link->sendCtrl(watch));
  const auto annRole = ann.next("role");
  ASSERT_TRUE(annRole);
  EXPECT_FALSE(annRole->Control);
  EXPECT_EQ(annRole->Text, "bob has control");
  for (LinkViewer* viewer : {&ann, &bob}) {
    const auto news = viewer->next("control-granted");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->Name, "bob");
    EXPECT_EQ(news->Holder, bobID);
  }
  EXPECT_EQ(nextList(ann), (std::vector<std::string>{"ann:watching:self", "bob:control"}));
  EXPECT_EQ(nextList(bob), (std::vector<std::string>{"ann:watching", "bob:control:self"}));
}

TEST(Handover, AViewerThatGivesUpAndLeavesIsEndedForGood) {
  auto host = handoverHost();
  ASSERT_TRUE(host);
  LinkViewer ann, bob;
  join(ann, *host, "ann", true);
  join(bob, *host, "bob", false);
  ASSERT_TRUE(bob.link->sendCtrl(message("control-request", "my turn")));
  ASSERT_TRUE(ann.next("control-request"));
  wire::Msg leave = message("control-response");
  leave.Answer = "leave";
  leave.From = idOf(*host, "bob");
  ASSERT_TRUE(ann.link->sendCtrl(leave));
  EXPECT_EQ(ann.consents(1), std::vector<std::string>{"kicked"}) << "no redial follows a kicked session";
  EXPECT_TRUE(ann.closed.popFor(kLinkWait)) << "the host closed the leaver's link";
  const auto role = bob.next("role");
  ASSERT_TRUE(role);
  EXPECT_TRUE(role->Control);
  std::vector<std::string> last;
  for (int i = 0; i < 4 && last.size() != 1; ++i) last = nextList(bob);
  EXPECT_EQ(last, (std::vector<std::string>{"bob:control:self"}));
}

TEST(Handover, ARequestWhileNobodyHasControlIsGrantedAtOnce) {
  auto host = handoverHost();
  ASSERT_TRUE(host);
  LinkViewer carol;
  join(carol, *host, "carol", false);
  EXPECT_EQ(nextList(carol), (std::vector<std::string>{"carol:watching:self"}));
  ASSERT_TRUE(carol.link->sendCtrl(message("control-request", "anyone?")));
  const auto role = carol.next("role");
  ASSERT_TRUE(role);
  EXPECT_TRUE(role->Control);
  const auto news = carol.next("control-granted");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->Name, "carol");
}

// Without the option the host is a single viewer's peer: no list, and hand-over words unanswered.
TEST(Handover, OffByDefault) {
  auto host = FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  LinkViewer ann;
  join(ann, **host, "ann", true);
  ASSERT_TRUE(ann.link->sendCtrl(message("viewer-message", "anyone?")));
  ASSERT_TRUE((*host)->log().waitFor(isInbound("viewer-message"), kLinkWait));
  EXPECT_EQ((*host)->log().count([](const LogEntry& e) { return e.direction == Direction::Out; }), 1u)
      << "only the consent went out";
  EXPECT_TRUE((*host)->viewers().empty());
}

}  // namespace
}  // namespace fakehost
