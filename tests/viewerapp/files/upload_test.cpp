// Uploads over the file channel inside a session, the test playing the host: the framing of a
// file, the host's verdicts, the size check after a silence, where an interrupted upload goes on.
#include <gtest/gtest.h>

#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// The sum an empty file must end with, written out so that the empty case is also held against a
// fixed value and not only against what sha256Hex computes.
constexpr std::string_view kEmptySum = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Adds the two answers an upload waits for from its host: the reply to a size question and the
// verdict on a finished file. Each test drives the row by reading what HostView opened, answering
// over the pipe, and waiting for the row's next state.
class UploadTest : public TransferTest {
 protected:
  // Answers the viewer's next "fsx-stat" (number `skip` + 1) with this file's existence and size.
  void answerStat(KeyedPipe& pipe, HostView& host, size_t skip, bool exists, int64_t size, std::string error = {}) {
    // The number counts every "fsx-stat" this HostView has seen, whether it asked about a finished
    // file or about a ".part" copy, so a test with several must count both kinds.
    const wire::Msg asked = host.await("fsx-stat", skip);
    wire::Msg reply{.Kind = "fsx-r"};
    // The reply carries the ID of the question it answers, which is why the question has to be
    // read first.
    reply.ID = asked.ID;
    reply.Exists = exists;
    reply.Size = size;
    // A text here turns the reply into a failed call, whatever existence and size say.
    reply.Error = std::move(error);
    hostControl(pipe, reply);
  }
  // An empty error confirms the file. With an error, the reason decides what follows: "checksum"
  // lets the row be sent again, while "no-files" and "no-delete" end it at once.
  static wire::Msg verdict(std::string name, std::string path, std::string error = {}, std::string reason = {}) {
    wire::Msg out{.Kind = "file-result"};
    out.Name = std::move(name);
    out.Path = std::move(path);
    out.Error = std::move(error);
    out.Reason = std::move(reason);
    return out;
  }
};

// Runs a whole upload for each size, from "file-begin" over the pieces and "file-end" to the
// verdict, with a session of its own per case so that message counts and totals start from
// nothing.
TEST_F(UploadTest, AFileGoesInPiecesWithTheSumOfTheWholeFileAndTheVerdictFinishesIt) {
  struct Case {
    const char* name;
    size_t size;
    size_t pieces;
  };
  // The piece counts follow from pieces of 131,072 bytes: 1,048,577 bytes make 8 full pieces and
  // one of a single byte, so 9. An empty file sends no piece at all, only its begin and its end.
  const std::vector<Case> cases = {{"empty", 0, 0}, {"one MiB and a byte", (1u << 20) + 1, 9}, {"one piece", 131'072, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    const std::string content = patterned(c.size);
    const std::string path = writeFile(std::string(c.name) + ".bin", content);
    auto row = queueOf(*app).enqueueUpload(path, "/srv/in", "a.bin", true, 0, "");
    ASSERT_TRUE(row) << row.error().text();

    // The end is awaited first because it is the last message of the file: once it is here, the
    // begin and all the pieces are too, and data() below can be read without waiting.
    const wire::Msg end = host.await("file-end");
    const wire::Msg begin = host.await("file-begin");
    EXPECT_EQ(begin.Name, "a.bin");
    EXPECT_EQ(begin.Path, "/srv/in");
    EXPECT_EQ(begin.Size, static_cast<int64_t>(c.size));
    EXPECT_TRUE(begin.Overwrite);
    EXPECT_EQ(begin.Offset, 0);
    const std::vector<std::string> data = host.data();
    ASSERT_EQ(data.size(), c.pieces);
    std::string joined;
    for (const auto& piece : data) {
      EXPECT_LE(piece.size(), kFileChunkBytes);
      joined += piece;
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of raw bytes.
    EXPECT_TRUE(joined == content) << "the bytes arrive whole and in order";
    EXPECT_EQ(end.Sum, sha256Hex(content));
    if (c.size == 0) {
      EXPECT_EQ(end.Sum, kEmptySum);
      // The decoded begin reads a size of 0 even when the field is absent, so the check has to
      // look at the JSON as sent, which HostView keeps in bytes.
      const auto sent = host.all();
      const auto first = std::find_if(sent.begin(), sent.end(), [](const sentMsg& m) { return m.msg.Kind == "file-begin"; });
      EXPECT_EQ(first->bytes.find("\"size\""), std::string::npos) << "a size of 0 is left out: " << first->bytes;
    }

    // The worker runs beside the test, so a "file-end" seen by the host does not yet prove that
    // the row has moved on to wait for its verdict.
    ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
    EXPECT_EQ(viewOf(*app, *row).done, static_cast<int64_t>(c.size));
    // The row was queued for "/srv/in" and the verdict names "/srv/in/": a slash at the end must
    // not keep the two from matching.
    hostControl(pipe, verdict("a.bin", "/srv/in/"));
    ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Done); }));
    EXPECT_TRUE(viewOf(*app, *row).verified);
    EXPECT_TRUE(eventually([&] { return logHasPart(*app, "] uploaded a.bin → /srv/in verified"); }));
    EXPECT_EQ(queueOf(*app).totals().first, static_cast<int64_t>(c.size));
  }
}

// Both refusals happen inside enqueueUpload, before a row exists, so the list stays empty and no
// host is needed to answer.
TEST_F(UploadTest, ANameThatIsNotUtf8IsRefusedWithANote) {
  KeyedPipe pipe;
  auto app = session(pipe);
  const std::string path = writeFile("plain.txt", "x");
  // The local file has a plain name and exists, so only the remote name can cause the refusal. A
  // lone E9 byte is not valid UTF-8, and the note shows the replacement character U+FFFD in its
  // place.
  auto row = queueOf(*app).enqueueUpload(path, "/srv", "caf\xE9.txt", true, 0, "");
  ASSERT_FALSE(row);
  EXPECT_EQ(app->files().view().local.note, "caf\xEF\xBF\xBD.txt: the name is not valid UTF-8 — rename it to send it");
  EXPECT_TRUE(queueOf(*app).views().empty());

  // Here the name is fine and the local file is missing. The reason is looked for in the log, with
  // the full path.
  auto missing = queueOf(*app).enqueueUpload(temp_.file("gone.txt"), "/srv", "gone.txt", true, 0, "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(logHas(*app, "upload: stat " + temp_.file("gone.txt") + ": no such file or directory"));
  EXPECT_TRUE(queueOf(*app).views().empty());
}

// A row gets three runs in all. A verdict with a retryable reason uses up one of them, and a final
// reason ends the row on its first run.
TEST_F(UploadTest, FailedVerdictsResendFromTheStartThreeTimesAndFinalReasonsStopAtOnce) {
  struct Case {
    const char* reason;
    int attempts;  // file-begins until the row fails
  };
  for (const Case c : {Case{"checksum", 3}, Case{"no-files", 1}, Case{"no-delete", 1}}) {
    SCOPED_TRACE(c.reason);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    auto row = queueOf(*app).enqueueUpload(writeFile("r.txt", "resend me"), "/srv", "r.txt", true, 0, "");
    ASSERT_TRUE(row);
    for (int attempt = 0; attempt < c.attempts; ++attempt) {
      SCOPED_TRACE(attempt);
      // The attempt number doubles as the count of messages to skip, so each round waits for its
      // own begin and end. That also keeps the verifying check below from being met by the state
      // the previous run left behind.
      const wire::Msg begin = host.await("file-begin", attempt);
      EXPECT_EQ(begin.Offset, 0) << "sent again from byte 0";
      host.await("file-end", attempt);
      ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
      hostControl(pipe, verdict("r.txt", "/srv", "the host says no", c.reason));
      if (attempt + 1 < c.attempts) {
        // The number in the line is that of the run that just failed: the first failure logs
        // "attempt 1/3", the second "attempt 2/3". The third logs no resend but the "FAILED after
        // 3 attempts" line checked below.
        const std::string line =
            "r.txt verify FAILED (the host says no) — resending (attempt " + std::to_string(attempt + 1) + "/3)";
        EXPECT_TRUE(eventually([&] { return logHasPart(*app, line); }));
      }
    }
    ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Error); }));
    EXPECT_EQ(viewOf(*app, *row).errMsg, "the host says no");
    EXPECT_TRUE(eventually(
        [&] { return logHasPart(*app, "r.txt FAILED after " + std::to_string(c.attempts) + " attempts: the host says no"); }));
    // Leaves time for an unwanted further run to show up before the begins are counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(host.kind("file-begin").size(), static_cast<size_t>(c.attempts)) << "nothing is sent after the end";
  }
}

// A refusal can come before "file-end". It must end the row from the active state, without waiting
// for the file to be sent.
TEST_F(UploadTest, ARefusalWhileTheFileIsSentStopsItsData) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const std::string content = patterned(40 * kFileChunkBytes);
  pipe.viewerEnd->holdWrites(true);  // the run stalls on its first message
  auto row = queueOf(*app).enqueueUpload(writeFile("big.bin", content), "/srv", "big.bin", true, 0, "");
  ASSERT_TRUE(row);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Active); }));
  hostControl(pipe, verdict("big.bin", "/srv", "no room", "no-files"));  // read although writes wait
  // The row has to fail while the writes are still held. Releasing them earlier would let pieces
  // flow before the refusal was read, and the count of pieces below would mean nothing.
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Error); }));
  pipe.viewerEnd->holdWrites(false);
  // A refusal during the sending gets this prefix, while a failed verdict after "file-end" shows
  // the host's words alone.
  EXPECT_EQ(viewOf(*app, *row).errMsg, "the host refused this file: no room");
  EXPECT_TRUE(eventually([&] { return logHasPart(*app, "big.bin refused by the host: no room"); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(host.data().size(), 1u) << "at most the piece under way when the refusal came";
  EXPECT_TRUE(host.kind("file-end").empty());
}

// Once "file-cancel" is on its way, nothing more of that file follows it: not the piece that
// was waiting for room on a busy link, nor the "file-begin" of a run that was still asking where
// to go on. The host would otherwise take bytes, or open a copy, for an upload the viewer gave up.
TEST_F(UploadTest, AfterTheCancelNothingMoreOfTheFileGoesOut) {
  // The two moments at which a run is stopped with its next message still to come: blocked in a
  // send, and waiting for the answer that decides its offset.
  enum class CancelWhile { APieceWaitsForRoom, TheRunAsksWhereToGoOn };
  struct Case {
    const char* name;
    CancelWhile when;
  };
  for (const Case c : {Case{"a piece waits for room", CancelWhile::APieceWaitsForRoom},
                       Case{"the run asks where to go on", CancelWhile::TheRunAsksWhereToGoOn}}) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    transferQueue& queue = queueOf(*app);
    const std::string path = writeFile("cancel.bin", patterned(20 * kFileChunkBytes));
    // Declared here because the cases get their row in different ways: one queues an upload, the
    // other restores a saved row.
    xferRow row;
    std::thread busy;
    if (c.when == CancelWhile::APieceWaitsForRoom) {
      // Another message is being written on a slow link: the upload's first pieces queue behind
      // it and the next one waits for room, as pieces do whenever the link is slower than the disk.
      pipe.viewerEnd->holdWrites(true);
      // Sent from a thread of its own, since the call stays in its write for as long as the writes
      // are held.
      busy = std::thread([&] { (void)pipe.link->sendCtrl(wire::Msg{.Kind = "ping"}); });
      std::this_thread::sleep_for(50ms);  // the ping is in its write
      auto queued = queue.enqueueUpload(path, "/srv", "cancel.bin", true, 0, "");
      ASSERT_TRUE(queued) << queued.error().text();
      row = *queued;
      // With the writes held nothing has reached the host, so done counts the pieces handed to the
      // link. Two of them show that the run has come as far as its third.
      ASSERT_TRUE(eventually([&] { return viewOf(*app, row).done >= 2 * static_cast<int64_t>(kFileChunkBytes); }));
      std::this_thread::sleep_for(50ms);  // the third piece is waiting for room
    } else {
      // An interrupted row: its run first asks the host how much of the copy it holds.
      xfer saved{.name = "cancel.bin", .localPath = path, .remoteDir = "/srv", .size = 20 * static_cast<int64_t>(kFileChunkBytes),
                 .overwrite = true, .resumable = true};
      // The saved row is resumable and overwrites, and both matter: a "keep both" row or a fresh
      // one would send its begin without asking for the copy first.
      row = queue.restoreRow(saved);
      queue.wake();
      (void)host.await("fsx-stat");
    }

    // Cancelling may block until the held writes flow again, and it is this thread that releases
    // them, so a direct call could wait on itself.
    std::thread cancel([&] { queue.cancelXfer(row); });
    ASSERT_TRUE(eventually([&] { return rowIs(*app, row, xferState::Canceled); }));
    std::this_thread::sleep_for(50ms);  // the cancel has said what it will say
    if (c.when == CancelWhile::APieceWaitsForRoom) {
      pipe.viewerEnd->holdWrites(false);
      busy.join();
    } else {
      // This finds the same question awaited above, still unanswered. The reply offers three
      // pieces to go on from, which would lead to a "file-begin" at that offset if the run ignored
      // the cancel.
      const wire::Msg asked = host.await("fsx-stat");
      wire::Msg reply{.Kind = "fsx-r"};
      reply.ID = asked.ID;
      reply.Exists = true;
      reply.Size = 3 * kFileChunkBytes;
      hostControl(pipe, reply);
    }
    cancel.join();
    (void)host.await("file-cancel");
    std::this_thread::sleep_for(100ms);  // the run has ended

    // Only the file channel counts, because the order between the two channels is not what is
    // tested. A second "file-cancel" would not land in this list, so the count below covers it.
    std::vector<std::string> after;  // the file channel from "file-cancel" on
    bool canceled = false;
    for (const sentMsg& m : host.all()) {
      if (m.channel != kChannelFile) continue;
      if (m.meta && m.msg.Kind == "file-cancel") canceled = true;
      else if (canceled) after.push_back(m.meta ? m.msg.Kind : "data of " + std::to_string(m.bytes.size()) + " bytes");
    }
    EXPECT_TRUE(after.empty()) << "sent after the cancel: " << testing::PrintToString(after);
    EXPECT_EQ(host.kind("file-cancel").size(), 1u);
    EXPECT_TRUE(host.kind("file-end").empty());
  }
}

// Follows one row through two silences: the first finds part of the file and leads to a resumed
// run, the second finds the whole file and finishes the row without any verdict.
TEST_F(UploadTest, WithoutAVerdictTheSizeOfTheRemoteFileDecides) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const std::string content(1000, 'v');
  auto row = queueOf(*app).enqueueUpload(writeFile("v.txt", content), "/srv", "v.txt", true, 0, "");
  ASSERT_TRUE(row);
  host.await("file-end");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));

  // Thirty seconds of silence: the viewer looks at the file; the host holds only part of it.
  advance(kVerdictWait - 100ms);
  EXPECT_TRUE(host.kind("fsx-stat").empty()) << "not before thirty seconds";
  // Completes the wait to the exact limit, so the check above and the question below pin it from
  // both sides.
  advance(100ms);
  const wire::Msg stat = host.await("fsx-stat");
  // The size check asks for the file under its final name, while the resumed run asks for the
  // ".part" copy.
  EXPECT_EQ(stat.Path, "/srv/v.txt");
  answerStat(pipe, host, 0, true, 400);
  EXPECT_TRUE(eventually([&] { return logHasPart(*app, "v.txt incomplete — host has 400 B of 1000 B, will resume"); }));
  EXPECT_TRUE(eventually([&] { return quiet_.count("xfer: up unconfirmed — attempt 1 of 3") == 1; }));

  // Back in the queue, resumable: the next run asks for the ".part" copy and goes on from it.
  answerStat(pipe, host, 1, true, 600);
  const wire::Msg again = host.await("file-begin", 1);
  // The offset is the 600 bytes just reported for the ".part" copy, not the 400 from the size
  // check.
  EXPECT_EQ(again.Offset, 600);
  const wire::Msg end = host.await("file-end", 1);
  EXPECT_EQ(end.Sum, sha256Hex(content)) << "the sum covers the whole file, the kept part too";
  // The last message carries the remaining 400 bytes, so the kept part is summed again but not
  // sent again.
  EXPECT_EQ(host.data().back(), content.substr(600));

  // Silence again; this time the file is there whole.
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
  advance(kVerdictWait);
  // Question number 3: the first was the size check, the second asked for the ".part" copy, and
  // this is the size check of the second run. 1000 of 1000 bytes counts as confirmed.
  answerStat(pipe, host, 2, true, 1000);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Done); }));
  EXPECT_TRUE(viewOf(*app, *row).verified);
  EXPECT_TRUE(eventually([&] { return logHasPart(*app, "] uploaded v.txt → /srv verified (stat)"); }));

  // A verdict that comes now is late and changes nothing.
  hostControl(pipe, verdict("v.txt", "/srv", "checksum mismatch"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(rowIs(*app, *row, xferState::Done));
}

// A silence costs one of the three runs even when the size check itself fails, so a host that
// never confirms cannot keep a row going forever.
TEST_F(UploadTest, ThreeSilencesFailTheRow) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  auto row = queueOf(*app).enqueueUpload(writeFile("s.txt", "silent"), "/srv", "s.txt", true, 0, "");
  ASSERT_TRUE(row);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    host.await("file-end", attempt);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
    advance(kVerdictWait);
    // The size check fails as a call (its answer is an error); the next run asks for the part.
    answerStat(pipe, host, attempt * 2, false, 0, "busy");
    // Each round but the last asks twice: round 0 uses questions 0 and 1, round 1 uses 2 and 3,
    // round 2 only 4, as no run follows it. The part is 3 of the 6 bytes, so the next run has
    // something left to send.
    if (attempt < 2) answerStat(pipe, host, attempt * 2 + 1, true, 3);
  }
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Error); }));
  EXPECT_EQ(viewOf(*app, *row).errMsg,
            "the remote machine never confirmed this file after 3 attempts — it may not be allowed to receive files. "
            "Start the transfer again once that is sorted out");
}

// A verdict carries no row number here, only a name and a folder, and both have to match the row.
TEST_F(UploadTest, AVerdictForAnotherFolderOrAFileNotSentIsIgnored) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  auto row = queueOf(*app).enqueueUpload(writeFile("f.txt", "f"), "C:\\Users\\ana\\", "f.txt", true, 0, "");
  ASSERT_TRUE(row);
  host.await("file-end");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Verifying); }));
  // This one has the right name in the wrong folder, the next the right folder with the wrong
  // name. Both carry an error, so a false match would move the row out of verifying.
  hostControl(pipe, verdict("f.txt", "C:\\Users\\bo", "wrong folder"));
  hostControl(pipe, verdict("g.txt", "C:\\Users\\ana", "another file"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(rowIs(*app, *row, xferState::Verifying));
  hostControl(pipe, verdict("f.txt", "C:\\Users\\ana"));  // the same folder without its last "\"
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Done); }));
}

// Interrupts an upload by changing links under it, then checks the offset of the second run and
// the note that explains a start from 0.
TEST_F(UploadTest, WhereAnInterruptedUploadGoesOnAndWhyNot) {
  struct Case {
    const char* name;
    bool overwrite;
    std::string statError;
    bool exists;
    int64_t partSize;
    int64_t offset;
    std::string note;
  };
  const int64_t size = 5000;
  // A part is used only if the row overwrites, the question succeeds, and the copy exists and is
  // not empty. 3000 of 5000 bytes goes on at 3000, while 6000 is more than the local file holds,
  // so it cannot be the start of it and the offset is 0.
  const std::vector<Case> cases = {
      {"continues", true, "", true, 3000, 3000, ""},
      {"keep both", false, "", true, 3000, 0,
       "a \"keep both\" copy cannot continue where it stopped — sending this file again from the beginning"},
      {"cannot ask", true, "disk on fire", false, 0, 0,
       "the remote machine could not be asked what it already has — sending this file again from the beginning"},
      {"part gone", true, "", false, 0, 0,
       "the remote machine no longer holds the partly-sent copy — sending this file again from the beginning"},
      {"empty part", true, "", true, 0, 0,
       "the remote machine no longer holds the partly-sent copy — sending this file again from the beginning"},
      {"file changed", true, "", true, 6000, 0,
       "this file changed since it was interrupted — sending it again from the beginning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusedLine = "xfer: up resume refused — " + c.note;
    const size_t refusedBefore = quiet_.count(refusedLine);  // two cases share a note
    KeyedPipe first;
    auto app = session(first);
    const std::string content = patterned(size);
    first.viewerEnd->holdWrites(true);  // the run waits in its first send
    auto row = queueOf(*app).enqueueUpload(writeFile("resume.bin", content), "/srv", "resume.bin", c.overwrite, 0, "");
    ASSERT_TRUE(row);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Active); }));

    // A new link takes over and the old one ends under the run: the row goes back to the queue,
    // resumable, and the new link's worker picks it up.
    KeyedPipe second;
    HostView host(second);
    // The new link starts before the old one closes, so the interrupted row finds a session to go
    // on with.
    ASSERT_TRUE(app->startSession(second.link));
    (void)first.viewerEnd->Close();
    // A "keep both" row goes straight to its begin, so waiting for a question here would fail.
    if (c.overwrite) {
      const wire::Msg asked = host.await("fsx-stat");
      EXPECT_EQ(asked.Path, "/srv/resume.bin.part");
      wire::Msg reply{.Kind = "fsx-r"};
      reply.ID = asked.ID;
      reply.Exists = c.exists;
      reply.Size = c.partSize;
      reply.Error = c.statError;
      hostControl(second, reply);
    }
    const wire::Msg begin = host.await("file-begin");
    EXPECT_EQ(begin.Offset, c.offset);
    const wire::Msg end = host.await("file-end");
    EXPECT_EQ(end.Sum, sha256Hex(content));
    std::string sent;
    for (const auto& piece : host.data()) sent += piece;
    // The sum above covers all 5000 bytes, but only those from the offset on are sent: 2000 of
    // them when the run goes on at 3000.
    EXPECT_TRUE(sent == content.substr(static_cast<size_t>(c.offset)));
    const xferView view = viewOf(*app, *row);
    EXPECT_EQ(view.resumedFrom, c.offset);
    EXPECT_EQ(view.resumeNote, c.note);
    EXPECT_FALSE(view.resumable) << "used up by this run";
    EXPECT_TRUE(logHas(*app, "transfer resume.bin interrupted — will resume on reconnect"));
    if (!c.note.empty()) {
      EXPECT_EQ(quiet_.count(refusedLine), refusedBefore + 1);
    }
    // Ends the session while both pipes of this case still exist.
    app->disconnect();
  }
}

// Gets a row into the error state with its resumable mark intact, then queues the same local file
// again in several ways to see which new rows take the mark over.
TEST_F(UploadTest, ARequeuedUploadContinuesWhereAFailedResumableOneStopped) {
  KeyedPipe first;
  auto app = session(first);
  const std::string path = writeFile("again.bin", patterned(3000));
  first.viewerEnd->holdWrites(true);
  auto row = queueOf(*app).enqueueUpload(path, "/srv", "again.bin", true, 0, "");
  ASSERT_TRUE(row);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Active); }));

  // Interrupted, then the new link's session is never accepted: the row fails, still resumable.
  KeyedPipe second;
  ASSERT_TRUE(app->startSession(second.link));
  app->setState(kStateWaitingConsent, "");
  (void)first.viewerEnd->Close();
  // Either state is right here: it depends on whether the new link's worker has already picked the
  // row up.
  ASSERT_TRUE(eventually([&] { return rowIs(*app, *row, xferState::Queued) || rowIs(*app, *row, xferState::Active); }));
  // Each step is a twentieth of the 75 seconds, so about 20 steps reach the limit. The rest of the
  // 200 are room for a worker that starts its wait late.
  for (int i = 0; i < 200 && !rowIs(*app, *row, xferState::Error); ++i) advance(kAcceptWait / 20);
  ASSERT_TRUE(rowIs(*app, *row, xferState::Error));
  EXPECT_EQ(viewOf(*app, *row).errMsg, "the remote machine never accepted the session — start this transfer again");
  EXPECT_TRUE(viewOf(*app, *row).resumable);
  EXPECT_EQ(quiet_.count("xfer: up not started — the session was never accepted"), 1u);

  struct Case {
    const char* name;
    std::string remoteDir, name2;
    bool overwrite;
    bool resumable;
  };
  // The mark passes on only when remote folder and remote name are the same and the new row
  // overwrites too. The local path is the same in all four cases.
  const std::vector<Case> cases = {
      {"same file", "/srv", "again.bin", true, true},
      {"keep both", "/srv", "again.bin", false, false},
      {"other folder", "/tmp", "again.bin", true, false},
      {"other name", "/srv", "again (2).bin", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = queueOf(*app).enqueueUpload(path, c.remoteDir, c.name2, c.overwrite, 0, "");
    ASSERT_TRUE(next);
    // The session is still not accepted, so no run can use up the mark before it is read.
    EXPECT_EQ(viewOf(*app, *next).resumable, c.resumable);
    // Cancelled so that rows of earlier cases do not stay queued ahead of the next one.
    queueOf(*app).cancelXfer(*next);
  }
}

}  // namespace
}  // namespace viewerapp::testing_support
