// The fake host's scripted file faults, each family over loopback with the viewer's own session
// link: verdicts withheld, late or failing; refusals while an upload flows; downloads refused,
// never begun, stalled, short, long, with wrong sums, ids or offsets; the link cut at a byte;
// late, silent, failing or undecodable remote file calls; hostile names and a huge listing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakehost/file_listing.h"
#include "file_host.h"
#include "file_viewer.h"
#include "wire/codec.h"

namespace fakehost::testing {
namespace {

// Tests what a viewer sees when the host's file side misbehaves on purpose. The usual round is to
// start a host on a temporary folder, connect a viewer over loopback, hand the host a FileFaults
// through setFaults, and then send the upload, download or call that the fault is meant for. The
// outcome is judged from three sides: the messages the viewer received, the files left in the
// shared folder, and the host's log, which also shows what was withheld and when. Faults must be
// set before the request they should touch. Two tests run the host on a scaled clock, so that
// delays of seconds pass quickly.
constexpr auto kQuiet = 300ms;  // how long "nothing came" is waited for

// The host clock's time between the first log entry that matches `from` and the first after it
// that matches `to`.
base::Duration between(FakeHost& host, const std::function<bool(const LogEntry&)>& from,
                       const std::function<bool(const LogEntry&)>& to) {
  // Stays empty until `from` matches; from then on `from` is no longer consulted and the loop
  // looks for `to` alone. One entry can therefore not serve as both ends.
  std::optional<base::SteadyTime> start;
  for (const LogEntry& entry : host.log().entries()) {
    if (!start && from(entry)) start = entry.at;
    else if (start && to(entry)) return entry.at - *start;
  }
  // The most negative duration there is, so an "at least 4 s" check fails when either entry is
  // absent instead of passing by accident.
  return base::Duration::min();
}

// The JSON text of the first control message the host sent that contains `part`, waited for.
std::string sentText(FakeHost& host, std::string_view part) {
  auto entry = host.log().waitFor(
      [&](const LogEntry& e) {
        // The search runs over the raw payload bytes and not over a decoded message, so text that
        // the codec refuses to decode can be found too.
        return e.direction == Direction::Out && e.channel == 2 &&
               std::string_view(reinterpret_cast<const char*>(e.payload.data()), e.payload.size()).find(part) !=
                   std::string_view::npos;
      },
      kWait);
  // An empty string means that nothing matched within kWait. Callers assert that the text is not
  // empty before they decode it, because a failed decode of "" would prove nothing.
  return entry ? std::string(entry->payload.begin(), entry->payload.end()) : std::string();
}

// All cases share one host and one session but use a file name of their own, so what one case
// leaves in the folder cannot be taken for the result of another.
TEST(FakeHostFileFaults, VerdictsMissingSwallowedLateOrFailing) {
  // Host time runs 40 times as fast as real time: the 4 s delay of the late verdict costs about
  // 0.1 s.
  base::ScaledClock clock(40);
  Options options;
  options.clock = &clock;
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  const std::string bytes = pattern(200'000);

  struct Case {
    const char* name;
    UploadFaults faults;
    // One element per upload of the same file, in order. No value means that no verdict may come,
    // an empty string means success, and other text is the exact error expected.
    std::vector<std::optional<std::string>> results;  // per upload: the error, or no verdict
    std::string reason;                               // of the failed verdicts
    bool stored;
    bool partLeft;
  };
  UploadFaults missing, swallowed, late, failTwice, failForGood;
  missing.verdict = VerdictFault::Missing;
  swallowed.verdict = VerdictFault::Swallowed;
  late.verdict = VerdictFault::Late;
  late.verdictDelay = 4s;
  // The failure is counted: with failTimes at 2 the first and second upload fail and the third is
  // stored, hence three results in the table. No error text is set here, so the table expects the
  // default "checksum mismatch".
  failTwice.verdict = VerdictFault::Fail;
  failTwice.failTimes = 2;
  failTwice.failReason = "hash";
  // failTimes is left alone here, and the case uploads twice to show that a second try does not
  // get through either.
  failForGood.verdict = VerdictFault::Fail;
  failForGood.failError = "this viewer may not replace files here";
  failForGood.failReason = "no-delete";
  // The last two columns say whether the final file exists and whether its ".part" copy remains.
  // They are what separates "missing" from "swallowed": the viewer hears nothing in both, but the
  // first has stored the file while the second leaves just the copy.
  const std::vector<Case> cases = {
      {"missing", missing, {std::nullopt}, "", true, false},
      {"swallowed", swallowed, {std::nullopt}, "", false, true},
      {"late", late, {""}, "", true, false},
      {"fails twice, then stores", failTwice, {"checksum mismatch", "checksum mismatch", ""}, "hash", true, false},
      {"fails for good", failForGood, {failForGood.failError, failForGood.failError}, "no-delete", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileFaults faults;
    faults.upload = c.faults;
    // Installed once per case and not once per upload, because "fails twice, then stores" has to
    // count its failures across three uploads.
    shared.files().setFaults(faults);
    const std::string name = std::string(c.name) + ".bin";
    for (const auto& want : c.results) {
      // After the bytes come the size of the whole file, the offset at which these bytes start,
      // and the sum of the whole file. Here the upload begins at 0 and carries all 200,000 bytes.
      ASSERT_TRUE(viewer.upload("/", name, bytes, 200'000, 0, sha256Hex(bytes)));
      if (!want) {
        // The log is awaited first, so that the quiet period below starts once the host has dealt
        // with the upload. Without this, 300 ms of silence could just mean that the host was still
        // busy receiving.
        ASSERT_TRUE(shared.host->log().waitFor(
            [&](const LogEntry& e) {
              return (e.event == "verdict withheld" || e.event == "upload swallowed") && e.detail == name;
            },
            kWait));
        EXPECT_FALSE(viewer.next("file-result", kQuiet));
        continue;
      }
      auto result = viewer.next("file-result");
      ASSERT_TRUE(result);
      EXPECT_EQ(result->Error, *want);
      // A reason belongs to a failed verdict; the successful upload that ends a run of failures
      // must carry none, even though the case names one.
      EXPECT_EQ(result->Reason, want->empty() ? "" : c.reason);
    }
    EXPECT_EQ(shared.exists("/" + name), c.stored);
    EXPECT_EQ(shared.exists("/" + name + ".part"), c.partLeft);
    if (c.partLeft) {
      // A swallowed upload still received everything: the copy holds all 200,000 bytes and just
      // the step to the final name is absent.
      EXPECT_EQ(shared.read("/" + name + ".part"), bytes);
    }
  }
  // The late verdict left 4 s (on the host's clock) after the file was stored.
  EXPECT_GE(between(*shared.host,
                    [](const LogEntry& e) { return e.event == "upload stored" && e.detail.starts_with("late.bin"); },
                    isOutbound("file-result")),
            4s);
}

// The refusal is due after 200,000 of 500,000 bytes, so 300,000 are still to come when the host
// says no. The viewer goes on sending, and the host has to take the rest without storing it or
// answering again.
TEST(FakeHostFileFaults, RefusedWhileTheBytesFlow) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  const std::string bytes = pattern(500'000);
  for (const char* reason : {"no-files", "no-delete"}) {
    SCOPED_TRACE(reason);
    FileFaults faults;
    faults.upload.refuseReason = reason;
    faults.upload.refuseAfterBytes = 200'000;
    shared.files().setFaults(faults);
    const std::string name = std::string(reason) + ".bin";
    ASSERT_TRUE(viewer.upload("/", name, bytes, 500'000, 0, sha256Hex(bytes)));
    auto refused = viewer.next("file-result");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Name, name);
    EXPECT_EQ(refused->Reason, reason);
    // Just the reason is compared exactly, as the viewer can act on it; the wording of the error
    // is free as long as there is some.
    EXPECT_FALSE(refused->Error.empty());
    EXPECT_FALSE(viewer.next("file-result", kQuiet)) << "the end of a refused upload gets no second verdict";
    // Neither the file nor a partial copy may remain, unlike after a cut link, where the copy is
    // kept for resuming.
    EXPECT_FALSE(shared.exists("/" + name));
    EXPECT_FALSE(shared.exists("/" + name + ".part"));
  }
  // The refusal left before the viewer had finished sending.
  const auto entries = shared.host->log().entries();
  // Index 0 stands for "not found yet", and the first match of each kind is kept, so the
  // comparison is about the first upload of the loop. If no file-end was logged, `end` stays 0 and
  // the check below fails.
  size_t refusal = 0, end = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!refusal && entries[i].direction == Direction::Out && entries[i].kind() == "file-result") refusal = i;
    if (!end && entries[i].direction == Direction::In && entries[i].kind() == "file-end") end = i;
  }
  EXPECT_LT(refusal, end);
}

// One file of 300,000 bytes is asked for again and again in the same session, under one fault
// after another. Each case thus also shows that the link and the host are still usable after the
// case before it.
TEST(FakeHostFileFaults, DownloadFaults) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  const std::string bytes = pattern(300'000);
  shared.put("/f.bin", bytes);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  struct Case {
    const char* name;
    DownloadFaults faults;
    // Judges what was received for the request with this id. An ASSERT inside it leaves just the
    // check, so the loop still goes on to the next case.
    std::function<void(const Received&, int64_t id)> check;
    // How long the receiving waits for more. Cases that expect silence use the short kQuiet, so
    // that they don't sit out the full kWait.
    base::Duration quiet = kWait;
    size_t enough = SIZE_MAX;  // bytes after which the receiving stops
  };
  std::vector<Case> cases;
  {
    DownloadFaults f;
    // The content is intact and the false sum still has the 64 hex digits of a SHA-256, so nothing
    // but comparing it with the bytes reveals the fault.
    f.wrongSum = true;
    cases.push_back({"wrong sum", f, [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.end);
                       EXPECT_TRUE(got.bytes == bytes);
                       EXPECT_NE(got.end->Sum, sha256Hex(bytes));
                       EXPECT_EQ(got.end->Sum.size(), 64u);
                     }});
  }
  {
    DownloadFaults f;
    // 300,000 - 1000 = 299,000 bytes arrive, while the end message still states the size and sum
    // of the full file. That contradiction is what a viewer has to notice.
    f.shortBy = 1000;
    cases.push_back({"short", f, [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.end);
                       EXPECT_TRUE(got.bytes == bytes.substr(0, 299'000));
                       EXPECT_EQ(got.end->Size, 300'000);
                       EXPECT_EQ(got.end->Sum, sha256Hex(bytes));
                     }});
  }
  {
    DownloadFaults f;
    // The surplus comes after the real content: 300,500 bytes arrive, the first 300,000 are the
    // file, and the end message still says 300,000.
    f.extraBytes = 500;
    cases.push_back({"extra", f, [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.end);
                       EXPECT_EQ(got.bytes.size(), 300'500u);
                       EXPECT_TRUE(got.bytes.starts_with(bytes));
                       EXPECT_EQ(got.end->Size, 300'000);
                     }});
  }
  {
    DownloadFaults f;
    // Begin and end both carry the asked id plus one, so the two agree with each other but not
    // with the request.
    f.id = IdFault::Wrong;
    cases.push_back({"wrong id", f, [&](const Received& got, int64_t id) {
                       ASSERT_TRUE(got.begin && got.end);
                       EXPECT_EQ(got.begin->ID, id + 1);
                       EXPECT_EQ(got.end->ID, id + 1);
                     }});
  }
  {
    DownloadFaults f;
    // An absent id decodes as 0. The ids used in this test start at 101, so 0 cannot be mistaken
    // for a real one.
    f.id = IdFault::Missing;
    cases.push_back({"no id", f, [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.begin && got.end);
                       EXPECT_EQ(got.begin->ID, 0);
                       EXPECT_EQ(got.end->ID, 0);
                     }});
  }
  {
    DownloadFaults f;
    // The request names no offset, yet the host starts at 100,000. Size and sum then describe the
    // 200,000 bytes that are sent and not the whole file, so the transfer is consistent in itself
    // and just the offset in the begin message gives it away.
    f.beginOffset = 100'000;
    cases.push_back({"an offset nobody asked for", f, [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.begin && got.end);
                       EXPECT_EQ(got.begin->Offset, 100'000);
                       EXPECT_TRUE(got.bytes == bytes.substr(100'000));
                       EXPECT_EQ(got.end->Size, 200'000);
                       EXPECT_EQ(got.end->Sum, sha256Hex(bytes.substr(100'000)));
                     }});
  }
  {
    DownloadFaults f;
    f.neverBegin = true;
    cases.push_back({"never begins", f,
                     [&](const Received& got, int64_t) {
                       EXPECT_FALSE(got.begin);
                       EXPECT_TRUE(got.bytes.empty());
                       // Silence alone would also fit a lost request; the log entry shows that the
                       // host took the request and held back on purpose.
                       EXPECT_TRUE(shared.host->log().waitFor(isEvent("download never begun"), kWait));
                     },
                     kQuiet});
  }
  {
    DownloadFaults f;
    // The case passes 200,000 as `enough`, so the first receive returns at the stalling byte
    // without waiting for an end that doesn't come. The second receive then checks that the
    // silence lasts.
    f.stallAfterBytes = 200'000;
    cases.push_back({"stalls", f,
                     [&](const Received& got, int64_t) {
                       ASSERT_TRUE(got.begin);
                       EXPECT_FALSE(got.end);
                       EXPECT_TRUE(got.bytes == bytes.substr(0, 200'000));
                       const Received more = viewer.receive(kQuiet);
                       EXPECT_TRUE(more.bytes.empty() && !more.end) << "nothing after the stall";
                       // The viewer's cancel still ends it.
                       ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-cancel"}));
                       const Received after = viewer.receive();
                       ASSERT_TRUE(after.end);
                       // The cancel notice is delivered in the same `end` field as a normal end,
                       // so its Kind has to be looked at to tell the two apart.
                       EXPECT_EQ(after.end->Kind, "download-cancel");
                     },
                     kWait, 200'000});
  }
  // Incremented before each request, so the first one is 101 and no id is used twice in the test;
  // a late message of an earlier case would show by its id.
  int64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileFaults faults;
    faults.download = c.faults;
    shared.files().setFaults(faults);
    ASSERT_TRUE(viewer.askDownload(++id, "/", "f.bin"));
    c.check(viewer.receive(c.quiet, c.enough), id);
  }

  // "not-accepted" twice, then the file.
  FileFaults faults;
  faults.download.notAccepted = 2;
  // Set once, ahead of the loop: the two refusals are counted over the attempts, so the first and
  // second ask are refused and the third is served.
  shared.files().setFaults(faults);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(viewer.askDownload(++id, "/", "f.bin"));
    if (attempt < 3) {
      auto refused = viewer.next("fs-error");
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->Reason, "not-accepted");
      EXPECT_EQ(refused->Name, "f.bin");
      continue;
    }
    const Received got = viewer.receive();
    ASSERT_TRUE(got.end);
    EXPECT_EQ(got.end->Sum, sha256Hex(bytes));
  }
}

// Three sessions run against one host: the first is cut during a download, the second during an
// upload, and the third resumes both. The files in the shared folder carry the state from one
// session to the next.
TEST(FakeHostFileFaults, LinkCutAtAByteOfEitherTransfer) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  const std::string bytes = pattern(400'000);
  shared.put("/down.bin", bytes);
  FileFaults faults;
  faults.cutAtByte = 150'000;
  shared.files().setFaults(faults);
  {
    FileViewer viewer;
    ASSERT_TRUE(viewer.connect(*shared.host));
    ASSERT_TRUE(viewer.askDownload(1, "/", "down.bin"));
    // Stops at exactly the byte of the cut, 150,000 of 400,000, so what follows can be checked
    // separately.
    const Received got = viewer.receive(kWait, 150'000);
    EXPECT_FALSE(got.end);
    EXPECT_TRUE(got.bytes == bytes.substr(0, 150'000)) << got.bytes.size();
    // The close has to be seen before the queue is examined below; an empty queue on a link that
    // is still open would not show that nothing more is coming.
    EXPECT_TRUE(viewer.closed.popFor(kWait));
    EXPECT_FALSE(viewer.file.tryPop()) << "nothing came after the cut";
  }
  // The first session used up the cut, so it is armed again for the upload.
  shared.files().setFaults(faults);
  {
    FileViewer viewer;
    ASSERT_TRUE(viewer.connect(*shared.host));
    (void)viewer.upload("/", "up.bin", bytes, 400'000, 0, sha256Hex(bytes));
    // The result of the upload call is ignored, because the link may go while the viewer is still
    // sending. What counts is that the viewer notices the close.
    EXPECT_TRUE(viewer.closed.popFor(kWait));
  }
  // The viewer can see the close before the host has finished with the file, so the host's own
  // entry is awaited before the copy is read.
  ASSERT_TRUE(shared.host->log().waitFor(isEvent("upload cut"), kWait));
  EXPECT_EQ(shared.read("/up.bin.part"), bytes.substr(0, 150'000)) << "the copy holds the bytes before the cut";
  {
    // The cut has fired: the next session continues both where they stopped.
    FileViewer viewer;
    ASSERT_TRUE(viewer.connect(*shared.host));
    // Sends bytes 150,000 to 400,000 with the size and sum of the whole file, so the sum covers
    // the part kept from the cut session as well as the new one.
    ASSERT_TRUE(viewer.upload("/", "up.bin", std::string_view(bytes).substr(150'000), 400'000, 150'000, sha256Hex(bytes)));
    auto result = viewer.next("file-result");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Error, "");
    EXPECT_EQ(shared.read("/up.bin"), bytes);
    ASSERT_TRUE(viewer.askDownload(2, "/", "down.bin", 150'000));
    const Received rest = viewer.receive();
    ASSERT_TRUE(rest.end);
    EXPECT_TRUE(rest.bytes == bytes.substr(150'000));
    // A link the viewer drops mid-upload also leaves the copy for the next run.
    ASSERT_TRUE(viewer.upload("/", "left.bin", bytes.substr(0, 2 * kFileChunkBytes), 400'000, 0, {}, false));
    // A round trip on the same link before it is closed, which gives the chunks just sent time to
    // reach the host; closing at once could lose them.
    ASSERT_TRUE(viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/"}));
    viewer.close();
  }
  ASSERT_TRUE(shared.host->log().waitFor(isEvent("upload interrupted"), kWait));
  EXPECT_EQ(shared.read("/left.bin.part"), bytes.substr(0, 2 * kFileChunkBytes));
}

// Calls are told apart by kind: a fault can delay, fail or silence one kind while the others in
// the same session keep working.
TEST(FakeHostFileFaults, RemoteFileCallsLateSilentFailingOrUndecodable) {
  base::ScaledClock clock(30);
  Options options;
  options.clock = &clock;
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  shared.put("/a.txt", "hello");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  // Late: the stat's answer comes after the readdir sent behind it (30 s on the host's clock is
  // a second of real time, room enough for the readdir on a loaded machine).
  FileFaults late;
  late.calls.replyDelay = 30s;
  // Limits the delay to the stat; the readdir behind it is answered at once and overtakes it.
  late.calls.delayKind = "fsx-stat";
  shared.files().setFaults(late);
  // Sent without waiting, since viewer.call would sit until the stat was answered and the readdir
  // could not get ahead. The ids are set by hand because both answers have the kind "fsx-r" and
  // differ by id.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fsx-stat", .Path = "/a.txt", .ID = 1}));
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fsx-readdir", .Path = "/", .ID = 2}));
  auto first = viewer.next("fsx-r");
  auto second = viewer.next("fsx-r");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ID, 2);
  EXPECT_EQ(second->ID, 1);
  EXPECT_TRUE(second->Exists);
  EXPECT_GE(between(*shared.host, isInbound("fsx-stat"),
                    [](const LogEntry& e) { return e.direction == Direction::Out && e.msg && e.msg->ID == 1; }),
            30s);

  // Failing and silent kinds; the others answer as usual.
  FileFaults failing;
  failing.calls.errors["fsx-write"] = "disk full";
  failing.calls.silent = {"fsx-stat"};
  shared.files().setFaults(failing);
  auto write = viewer.call(wire::Msg{.Kind = "fsx-write", .Data = "x", .Path = "/a.txt"});
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Error, "disk full");
  // The failed write reports no bytes written, and the file read further down still holds "hello",
  // so the error was given instead of the work and not after it.
  EXPECT_EQ(write->N, 0);
  EXPECT_FALSE(viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/a.txt"}, kQuiet));
  EXPECT_TRUE(shared.host->log().waitFor(isEvent("call unanswered"), kWait));
  EXPECT_EQ(shared.read("/a.txt"), "hello");
  // A kind with no fault set still works in the same session. Asking for 10 bytes of a 5-byte file
  // returns the 5 there are.
  auto read = viewer.call(wire::Msg{.Kind = "fsx-read", .Path = "/a.txt", .Length = 10});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Data, "hello");

  // Data that is not base64: the answer still arrives, its data said to be undecodable.
  FileFaults bad;
  bad.calls.badBase64 = true;
  shared.files().setFaults(bad);
  auto undecodable = viewer.call(wire::Msg{.Kind = "fsx-read", .Path = "/a.txt", .Length = 10});
  ASSERT_TRUE(undecodable);
  EXPECT_TRUE(undecodable->Data.empty());
  EXPECT_FALSE(undecodable->DataError.empty());
  // The text holds a "*", which is not in the base64 alphabet. Decoding the sent text here again
  // has to give the same DataError that the viewer got through its link.
  const std::string text = sentText(*shared.host, "not* base64");
  ASSERT_FALSE(text.empty());
  auto decoded = wire::decodeMsg(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->DataError, undecodable->DataError);
}

TEST(FakeHostFileFaults, HostileNamesInListings) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  shared.put("/docs/plain.txt", "p");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  FileFaults faults;
  faults.listing.hostileNames = true;
  shared.files().setFaults(faults);

  // The order is part of the check: the real file comes first and then the hostile names in the
  // order hostileNames() gives them.
  std::vector<std::string> want = {"plain.txt"};
  for (std::string name : hostileNames()) {
    // The two bytes that are not valid UTF-8 arrive as two replacement characters, so for this
    // name the viewer sees something else than the host holds.
    if (name == invalidUtf8Name()) name = "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8";  // as a JSON encoder sends it
    want.push_back(name);
  }
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/docs", .ID = 1}));
  auto listing = viewer.next("fs-listing");
  ASSERT_TRUE(listing);
  auto dir = viewer.call(wire::Msg{.Kind = "fsx-readdir", .Path = "/docs"});
  ASSERT_TRUE(dir);
  // The two ways to list a folder, fs-list and fsx-readdir, must give the same names.
  for (const auto* entries : {&listing->Entries, &dir->Entries}) {
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(entry.Name);
    EXPECT_EQ(names, want);
  }
  // The host itself acts on none of them.
  for (const std::string& name : hostileNames()) {
    SCOPED_TRACE(name);
    // Uses the names as the host holds them, including the one with invalid bytes, and wants a
    // refusal for each. The wording is left open, since the names may fail for different reasons.
    ASSERT_TRUE(viewer.askDownload(7, "/docs", name));
    auto refused = viewer.next("fs-error");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->Error, "");
  }
  EXPECT_TRUE(shared.exists("/docs/plain.txt"));

  // Raw invalid UTF-8: no JSON reader takes the listing.
  faults.listing.rawInvalidUtf8 = true;
  shared.files().setFaults(faults);
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/docs", .ID = 2}));
  EXPECT_FALSE(viewer.next("fs-listing", kQuiet));
  // Shows that the listing was sent, so the viewer's silence comes from text that cannot be
  // decoded and not from a host that stayed quiet.
  const std::string text = sentText(*shared.host, "\xff\xfe");
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(wire::decodeMsg(text));
}

TEST(FakeHostFileFaults, GeneratedListingsLargeAndSmall) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  FileFaults faults;
  faults.listing.generatedFolder = "/huge";
  shared.files().setFaults(faults);

  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/", .ID = 1}));
  auto top = viewer.next("fs-listing");
  ASSERT_TRUE(top);
  // The share itself is empty, so the one entry is the generated folder, announced in its parent's
  // listing. Its 300,000 items are the default, as no count has been set yet.
  ASSERT_EQ(top->Entries.size(), 1u);
  EXPECT_EQ(top->Entries[0].Name, "huge");
  EXPECT_TRUE(top->Entries[0].IsDir);
  EXPECT_EQ(top->Entries[0].Items, 300'000);

  // 300,000 entries: tens of MiB of JSON, still within what one message may hold.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/huge", .ID = 2}));
  // More than 16 MiB picks out the huge listing, as the other messages of this test are far
  // smaller. The wait is a full minute because building and sending that much JSON takes time.
  auto sent = shared.host->log().waitFor(
      [](const LogEntry& e) { return e.direction == Direction::Out && e.payload.size() > 16u << 20; }, 60s);
  ASSERT_TRUE(sent);
  EXPECT_LT(sent->payload.size(), wire::kMaxMessageBytes);
  const std::string text(sent->payload.begin(), sent->payload.end());
  // Start and end of the text are compared literally, which also pins the order of the keys. The
  // last size follows from the numbering: 1 + 299,999 % 1000 = 1000.
  EXPECT_TRUE(text.starts_with(R"({"kind":"fs-listing","path":"/huge","parent":"/","id":2,"entries":[)")) << text.substr(0, 100);
  EXPECT_TRUE(text.ends_with(R"({"name":"file-300000.bin","dir":false,"size":1000,"mtime":1700000000}]})"));
  auto huge = viewer.next("fs-listing", 60s);
  ASSERT_TRUE(huge);
  ASSERT_EQ(huge->Entries.size(), 300'000u);
  EXPECT_EQ(huge->Entries.back().Name, "file-300000.bin");

  // 5,000 of them reach the viewer in one answer, the records the codec reads; a file among them
  // has its stat.
  faults.listing.generatedCount = 5000;
  shared.files().setFaults(faults);
  // Clears the call record so that the count at the end covers just the readdir and the stat
  // below.
  shared.files().resetCalls();
  auto dir = viewer.call(wire::Msg{.Kind = "fsx-readdir", .Path = "/huge"});
  ASSERT_TRUE(dir);
  ASSERT_EQ(dir->Entries.size(), 5000u);
  EXPECT_EQ(dir->Entries, generatedEntries(5000));
  auto stat = viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/huge/file-004999.bin"});
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->Exists);
  // File 4999 has the size 1 + 4998 % 1000 = 999, so the stat agrees with the listing.
  EXPECT_EQ(stat->Size, 999);
  EXPECT_EQ(shared.files().callsStartingWith("fsx-"), 2);
}

}  // namespace
}  // namespace fakehost::testing
