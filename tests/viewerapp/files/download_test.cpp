// Downloads inside a session, the test playing the host: the request, the temporary file and its
// rename, the checks of what the host sends, the retries, the watchdogs, resuming, cancelling,
// and what every end of the link does to a download under way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// Gives each test the two sides of a download: request() queues a row in the app and catches the
// "fs-get" it causes, and the message builders let the test answer that request as the host, whole
// through sendFile or piece by piece when the answer has to be wrong, late or cut short.
class DownloadTest : public TransferTest {
 protected:
  // Keeps the request next to the row it came from: answers need the request's ID, while checks of
  // the outcome need the row.
  struct begun {
    wire::Msg request;
    xferRow row;
  };
  // Queues a download of /srv/<name> to the test folder and waits for its request.
  begun request(App& app, HostView& host, const std::string& name, size_t skip = 0) {
    begun out;
    out.row = queueOf(app).enqueueDownload("/srv", name, temp_.file(name), 0, 0, "");
    // skip is the number of "fs-get" messages this host has already received. A second download
    // over the same pipe must pass 1, or the wait would return the first request again with its
    // old ID.
    out.request = host.await("fs-get", skip);
    return out;
  }
  // size is the length of the whole file, even when offset says that the bytes start further in.
  // The end message differs: its size counts the bytes sent in this run.
  static wire::Msg beginMsg(int64_t id, const std::string& name, int64_t offset, int64_t size, int64_t mtime = 0) {
    wire::Msg out{.Kind = "download-begin"};
    out.ID = id;
    out.Name = name;
    out.Offset = offset;
    out.Size = size;
    out.Mtime = mtime;
    return out;
  }
  static wire::Msg endMsg(int64_t id, int64_t size, std::string sum) {
    wire::Msg out{.Kind = "download-end"};
    out.ID = id;
    out.Size = size;
    out.Sum = std::move(sum);
    return out;
  }
  // The host's whole answer: begin, the bytes in pieces of 128 KiB, end with the bytes' sum.
  static void sendFile(KeyedPipe& pipe, int64_t id, const std::string& name, const std::string& content,
                       int64_t offset = 0, int64_t mtime = 0) {
    // Continuing at 4000 with 6000 bytes of content announces a file of 10000, while the end
    // message below says 6000 and carries the sum of those 6000 bytes alone.
    hostFileMsg(pipe, beginMsg(id, name, offset, offset + static_cast<int64_t>(content.size()), mtime));
    for (size_t at = 0; at < content.size(); at += kFileChunkBytes) hostData(pipe, content.substr(at, kFileChunkBytes));
    hostFileMsg(pipe, endMsg(id, static_cast<int64_t>(content.size()), sha256Hex(content)));
  }
  // Whether this process holds a descriptor open on the path.
  static bool openHere(const std::string& path) {
    // On Linux each entry here is a link to the open file. The prefix comparison also finds a file
    // that was removed while open, because the kernel then adds " (deleted)" to the link's target.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // A descriptor may be closed by another thread between the listing and this read. The
      // error_code overload then yields an empty path, which does not match, where the other
      // overload would throw.
      if (std::filesystem::read_symlink(entry.path(), error).string().starts_with(path)) return true;
    }
    return false;
  }
};

TEST_F(DownloadTest, AFileArrivesInItsTemporaryAndTakesItsPlaceOnceVerified) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  // One byte over a mebibyte keeps the content from being a whole number of 128 KiB pieces. After
  // the first 1000 bytes, seven full pieces and one of 130,073 bytes follow.
  const std::string content = patterned((1u << 20) + 1);
  writeFile("d.bin", "what was there before");
  const begun got = request(*app, host, "d.bin");
  // The ID must be positive and fit in 31 bits. Zero is left out because an answer carrying ID 0
  // counts as an answer without an ID.
  EXPECT_GT(got.request.ID, 0);
  EXPECT_LE(got.request.ID, 0x7FFFFFFF);
  EXPECT_EQ(got.request.Path, "/srv");
  EXPECT_EQ(got.request.Name, "d.bin");
  EXPECT_EQ(got.request.Offset, 0);

  hostFileMsg(pipe, beginMsg(got.request.ID, "d.bin", 0, static_cast<int64_t>(content.size()), 1700000000));
  hostData(pipe, content.substr(0, 1000));
  const std::string temp = temp_.file(".d.bin.zvnpart");
  // Waiting for exactly 1000 bytes in the temporary file shows that the data is written as it
  // arrives, before the end message. Only then does the check that the old destination is still in
  // place mean something.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(temp) && std::filesystem::file_size(temp) == 1000; }));
  EXPECT_EQ(readFile(temp_.file("d.bin")), "what was there before") << "untouched until verified";
  for (size_t at = 1000; at < content.size(); at += kFileChunkBytes) hostData(pipe, content.substr(at, kFileChunkBytes));
  hostFileMsg(pipe, endMsg(got.request.ID, static_cast<int64_t>(content.size()), sha256Hex(content)));

  ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Done); }));
  const xferView view = viewOf(*app, got.row);
  EXPECT_TRUE(view.verified);
  EXPECT_EQ(view.size, static_cast<int64_t>(content.size()));
  EXPECT_TRUE(readFile(temp_.file("d.bin")) == content);
  EXPECT_FALSE(std::filesystem::exists(temp));
  // The log line is waited for separately, so the test does not depend on it being written before
  // the row turns Done.
  EXPECT_TRUE(eventually([&] { return logHasPart(*app, "] downloaded d.bin → " + temp_.file("d.bin") + " verified"); }));
  EXPECT_EQ(queueOf(*app).totals().second, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(openHere(temp_.file("d.bin")));
}

TEST_F(DownloadTest, WhatTheHostSendsIsCheckedBeforeTheFileTakesItsPlace) {
  const std::string content = patterned(300'000);
  // stopped marks the cases in which the viewer ends the download itself and must tell the host
  // with "fs-cancel". Where it is false, the loop makes no check about that message.
  struct Case {
    const char* name;
    std::function<void(KeyedPipe&, int64_t id)> host;
    std::string err;  // "" = done
    bool verified, resumable, stopped;
  };
  const std::string sum = sha256Hex(content);
  const std::vector<Case> cases = {
      {"no sum, the count matches",
       [&](KeyedPipe& p, int64_t id) {
         hostFileMsg(p, beginMsg(id, "f", 0, 300'000));
         hostData(p, content);
         hostFileMsg(p, endMsg(id, 300'000, ""));
       },
       "", false, false, false},
      {"no sum, bytes missing",
       [&](KeyedPipe& p, int64_t id) {
         hostFileMsg(p, beginMsg(id, "f", 0, 300'000));
         hostData(p, content.substr(0, 299'990));
         // Without a sum, the count is all there is to compare: the end message claims 300,000
         // bytes and 299,990 came, so the missing ten are still noticed.
         hostFileMsg(p, endMsg(id, 300'000, ""));
       },
       "incomplete download: received 299990 bytes, the host sent 300000", false, false, false},
      {"a count short of the announced size",
       [&](KeyedPipe& p, int64_t id) {
         hostFileMsg(p, beginMsg(id, "f", 0, 300'000));
         hostData(p, content.substr(0, 1000));
         // The count and the sum both agree with the 1000 bytes that came, so the end message is
         // consistent in itself. The shortfall shows only against the 300,000 announced at the
         // beginning.
         hostFileMsg(p, endMsg(id, 1000, sha256Hex(content.substr(0, 1000))));
       },
       "incomplete download: received 1000 of the 300000 bytes the remote machine announced", false, false, false},
      {"a sum of other bytes",
       [&](KeyedPipe& p, int64_t id) {
         hostFileMsg(p, beginMsg(id, "f", 0, 300'000));
         hostData(p, content);
         hostFileMsg(p, endMsg(id, 300'000, sha256Hex("other")));
       },
       "checksum mismatch: the file arrived corrupted (sha256 " + sum.substr(0, 12) + "…, host " +
           sha256Hex("other").substr(0, 12) + "…)",
       false, false, false},
      {"more data than announced",
       [&](KeyedPipe& p, int64_t id) {
         hostFileMsg(p, beginMsg(id, "f", 0, 1000));
         hostData(p, content.substr(0, 999));
         // 999 and 2 make 1001 bytes, one more than announced. The row fails on this piece,
         // without an end message ever being sent.
         hostData(p, content.substr(0, 2));
       },
       "the remote machine sent more data than the file holds — the download was stopped", false, false, true},
      {"a beginning nobody asked for",
       [&](KeyedPipe& p, int64_t id) { hostFileMsg(p, beginMsg(id, "f", 77, 300'000)); },
       "the remote machine offered to continue from byte 77, but byte 0 was asked for — start the transfer again",
       false, true, true},
      {"the host's error",
       [&](KeyedPipe& p, int64_t) {
         // The error carries no request ID. It is the file name that ties it to the running
         // download.
         wire::Msg error{.Kind = "fs-error"};
         error.Name = "f";
         error.Error = "open /srv/f: permission denied";
         hostControl(p, error);
       },
       "open /srv/f: permission denied", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    // Written anew for each case, because a case that succeeds replaces the file, and the failing
    // cases after it need to find "kept" in its place.
    writeFile("f", "kept");
    const begun got = request(*app, host, "f");
    c.host(pipe, got.request.ID);
    // Waits for either end state, so a case that ends the wrong way fails at once on its error
    // text below and not after a timeout.
    ASSERT_TRUE(eventually([&] {
      return rowIs(*app, got.row, xferState::Done) || rowIs(*app, got.row, xferState::Error);
    }));
    const xferView view = viewOf(*app, got.row);
    EXPECT_EQ(view.errMsg, c.err);
    EXPECT_EQ(view.verified, c.verified);
    EXPECT_EQ(view.resumable, c.resumable);
    if (c.err.empty()) {
      EXPECT_TRUE(readFile(temp_.file("f")) == content);
      EXPECT_TRUE(eventually([&] { return logHasPart(*app, "] downloaded f → " + temp_.file("f") + " (host too old to verify the transfer)"); }));
    } else {
      EXPECT_EQ(readFile(temp_.file("f")), "kept") << "a failure never touches the destination";
    }
    EXPECT_FALSE(std::filesystem::exists(temp_.file(".f.zvnpart"))) << "renamed, or dropped with the failure";
    if (c.stopped) {
      EXPECT_TRUE(eventually([&] { return host.kind("fs-cancel").size() == 1; }));
    }
    EXPECT_FALSE(openHere(temp_.file(".f.zvnpart")));
    app->disconnect();
  }
}

// The host's "fs-error" goes to the remote pane's note (a refusal before acceptance excepted) and
// stops a pending listing; when it names the running download, that download ends with it, or
// asks again after a refusal before acceptance.
TEST_F(DownloadTest, TheHostsErrorsReachThePaneAndTheRunningDownload) {
  const struct {
    const char* name;
    std::string fileName, error, reason;
    bool downloading;        // report.pdf is being downloaded
    std::string note;        // the pane's note afterwards
    std::string rowError;    // the download's end, "" while it goes on
    std::string quietLine;   // "" for none
    std::string logLine;     // session log, "" for none
  } cases[] = {
      {"refused before acceptance", "report.pdf", "no", "not-accepted", true, "", "",
       "xfer: down refused before the session was accepted — asking again in 500ms", ""},
      {"an error of the download", "report.pdf", "permission denied", "", true, "report.pdf: permission denied",
       "permission denied", "", "remote: report.pdf: permission denied"},
      {"an error of another file", "other.txt", "gone", "", true, "other.txt: gone", "", "", "remote: other.txt: gone"},
      {"no download running", "", "disk full", "", false, "disk full", "", "", "remote: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    std::optional<begun> got;
    // Left empty when the case has no download running; the checks below then cover only the
    // pane's note, its pending flag and the log.
    if (c.downloading) got = request(*app, host, "report.pdf");
    (void)filesOf(*app).beginRemoteListing();
    wire::Msg error{.Kind = "fs-error"};
    error.Name = c.fileName;
    error.Error = c.error;
    error.Reason = c.reason;
    // The error handling itself must add nothing to the session log in the cases without a log
    // line, so the count is taken after the request and just before the message goes in.
    const size_t before = app->logSnapshot().size();
    // Handing the message to the app directly means that the pane's note and pending flag can be
    // read as soon as the call returns. The row is ended by the download's own run, so that check
    // has to wait.
    app->onCtrl(error);
    EXPECT_EQ(app->remotePaneSnapshot().note, c.note);
    EXPECT_FALSE(app->remotePaneSnapshot().pending);
    if (got && !c.rowError.empty()) {
      ASSERT_TRUE(eventually([&] { return rowIs(*app, got->row, xferState::Error); }));
      EXPECT_EQ(viewOf(*app, got->row).errMsg, c.rowError);
    } else if (got) {
      EXPECT_TRUE(rowIs(*app, got->row, xferState::Active));
    }
    if (!c.quietLine.empty()) {
      EXPECT_TRUE(eventually([&] { return quiet_.count(c.quietLine) == 1; })) << c.quietLine;
    }
    const auto lines = app->logSnapshot();
    if (c.logLine.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      EXPECT_TRUE(logHas(*app, c.logLine));
    }
    app->disconnect();
  }
  // Counted over the whole table: one case carries the "not-accepted" reason, so the line appears
  // once. The quiet log shows the file's extension but hides its name.
  EXPECT_EQ(quiet_.count("fs: host refused (not-accepted): <file>.pdf"), 1u);
}

TEST_F(DownloadTest, ASymbolicLinkInPlaceOfTheTemporaryIsNeverFollowed) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const std::string victim = writeFile("victim.txt", "not yours");
  std::filesystem::create_symlink(victim, temp_.file(".l.bin.zvnpart"));
  const begun got = request(*app, host, "l.bin");
  // The link leads to a file with content, so following it while looking for an earlier part would
  // have given an offset above 0.
  EXPECT_EQ(got.request.Offset, 0) << "nothing to continue from through a link";
  sendFile(pipe, got.request.ID, "l.bin", "overwritten?");
  ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Error); }));
  // The text is the system's message for ELOOP: opening the temporary file fails on the link
  // itself, so neither the file behind it nor the destination is written.
  EXPECT_EQ(viewOf(*app, got.row).errMsg,
            "open " + temp_.file(".l.bin.zvnpart") + ": too many levels of symbolic links");
  EXPECT_EQ(readFile(victim), "not yours");
  EXPECT_FALSE(std::filesystem::exists(temp_.file("l.bin")));
}

TEST_F(DownloadTest, AnswersToAnotherRequestAreIgnoredAndAnswersWithoutAnIdTaken) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const begun got = request(*app, host, "i.txt");
  const int64_t id = got.request.ID;
  hostFileMsg(pipe, beginMsg(id + 1, "i.txt", 0, 5));
  ASSERT_TRUE(eventually([&] { return quiet_.count("xfer: down begin answers a request this viewer abandoned") == 1; }));
  // The ID is right and the name is wrong, which is enough for the beginning not to count. The
  // five bytes after it therefore have no open file; had they been kept, "hello" would have
  // exceeded the announced size of 5.
  hostFileMsg(pipe, beginMsg(id, "other.txt", 0, 5));  // about another file
  hostData(pipe, "xxxxx");                             // nothing open: dropped
  // ID 0 and an empty name contradict nothing, so this beginning is taken as the answer to the
  // running request.
  hostFileMsg(pipe, beginMsg(0, "", 0, 5));
  hostData(pipe, "hello");
  // Count and sum are both right here, so the foreign ID is the sole reason for ignoring this end.
  // The row must stay Active until the end message with ID 0 arrives.
  hostFileMsg(pipe, endMsg(id + 1, 5, sha256Hex("hello")));
  ASSERT_TRUE(eventually([&] { return quiet_.count("xfer: down end answers a request this viewer abandoned") == 1; }));
  EXPECT_TRUE(rowIs(*app, got.row, xferState::Active));
  hostFileMsg(pipe, endMsg(0, 5, sha256Hex("hello")));
  ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Done); }));
  EXPECT_EQ(readFile(temp_.file("i.txt")), "hello");
}

TEST_F(DownloadTest, RequestIdsAreThirtyOneBitsAndNeverZero) {
  // The step after 0x7FFFFFFF is 0x80000000, whose low 31 bits are zero. That value is passed
  // over, and the next one, 0x80000001, gives the ID 1.
  std::atomic<uint32_t> counter{0x7FFFFFFE};
  EXPECT_EQ(nextDownloadRequestID(counter), 0x7FFFFFFF);
  EXPECT_EQ(nextDownloadRequestID(counter), 1) << "0 is skipped";
  counter = 0xFFFFFFFF;
  EXPECT_EQ(nextDownloadRequestID(counter), 1) << "the counter wraps to 0, which is skipped";
}

TEST_F(DownloadTest, ARefusalBeforeTheSessionIsAcceptedIsAskedAgainTwice) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const begun got = request(*app, host, "n.txt");
  wire::Msg refused{.Kind = "fs-error"};
  refused.Name = "n.txt";
  refused.Error = "not yet";
  // The reason decides here, not the error text: the same message without it would end the row at
  // once, as the host's other errors do.
  refused.Reason = "not-accepted";
  hostControl(pipe, refused);
  // The quiet line shows that the refusal has been handled and the wait set up. Moving the clock
  // before that could let the advance pass unused, and the next request would then come late.
  ASSERT_TRUE(eventually([&] { return quiet_.count("xfer: down refused before the session was accepted — asking again in 500ms") == 1; }));
  advance(kNotAcceptedRetryFirst - 50ms);
  EXPECT_EQ(host.kind("fs-get").size(), 1u) << "not before 500 ms";
  advance(50ms);
  const wire::Msg second = host.await("fs-get", 1);
  // Each attempt gets an ID of its own, so a late answer to the refused request cannot be mistaken
  // for an answer to this one.
  EXPECT_NE(second.ID, got.request.ID);
  hostControl(pipe, refused);
  ASSERT_TRUE(eventually([&] { return quiet_.count("xfer: down refused before the session was accepted — asking again in 1s") == 1; }));
  advance(kNotAcceptedRetrySecond - 50ms);
  EXPECT_EQ(host.kind("fs-get").size(), 2u) << "not before a second more";
  advance(50ms);
  // This is the third and last attempt: the first request, one after 500 ms and one a second
  // later. A further refusal fails the row instead of starting another wait.
  host.await("fs-get", 2);
  hostControl(pipe, refused);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Error); }));
  EXPECT_EQ(viewOf(*app, got.row).errMsg, "the remote machine has not accepted the session yet");
  EXPECT_EQ(quiet_.count("xfer: down start offset=0 attempt="), 3u);
}

TEST_F(DownloadTest, AHostThatNeverBeginsOrStopsSendingFailsTheRowResumably) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  const begun silent = request(*app, host, "s.bin");
  // Stops 100 ms short of the 30 s limit, where the row must still be waiting. The 200 ms that
  // follow carry the clock past the limit.
  advance(kDownloadBeginWait - 100ms, 500ms);
  EXPECT_TRUE(rowIs(*app, silent.row, xferState::Active));
  advance(200ms);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, silent.row, xferState::Error); }));
  xferView view = viewOf(*app, silent.row);
  EXPECT_EQ(view.errMsg, "the remote machine never answered the request for this file — start the transfer again");
  EXPECT_TRUE(view.resumable);
  EXPECT_EQ(quiet_.count("xfer: down no answer after 30s — failing the row"), 1u);

  // Asked again, it begins, sends a part and goes quiet: a minute later the row fails, resumable,
  // and the part stays for the next attempt.
  const begun again = request(*app, host, "s.bin", 1);
  // Inherited from the failed row: the run looked for a part to continue from (none came yet).
  EXPECT_EQ(quiet_.count("xfer: down resume impossible — the partly-downloaded file is no longer on this computer"), 1u);
  hostFileMsg(pipe, beginMsg(again.request.ID, "s.bin", 0, 10'000, 1234));
  hostData(pipe, std::string(4000, 's'));
  // The clock may move only after the 4000 bytes are counted; the quiet time is measured from the
  // last data, so bytes handled after the advance would push the limit back.
  ASSERT_TRUE(eventually([&] { return viewOf(*app, again.row).done == 4000; }));
  advance(kDownloadBeginWait + 1s, 500ms);
  EXPECT_TRUE(rowIs(*app, again.row, xferState::Active)) << "a download that began has no time limit";
  // Together with the advance before it, this adds up to kDownloadIdleLimit plus one second since
  // the last data. The first advance alone went beyond the limit for beginning without ending the
  // row.
  advance(kDownloadIdleLimit - kDownloadBeginWait, 500ms);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, again.row, xferState::Error); }));
  view = viewOf(*app, again.row);
  EXPECT_EQ(view.errMsg, "the remote machine stopped sending this file — start the transfer again to continue where it stopped");
  EXPECT_TRUE(view.resumable);
  EXPECT_TRUE(eventually([&] { return !host.kind("fs-cancel").empty(); }));
  EXPECT_EQ(std::filesystem::file_size(temp_.file(".s.bin.zvnpart")), 4000u);

  // The third attempt continues from the part with the time the host reported.
  const begun third = request(*app, host, "s.bin", 2);
  EXPECT_EQ(third.request.Offset, 4000);
  EXPECT_EQ(third.request.Mtime, 1234);
  // The host begins at the 4000 it was asked for and reports no time for the file. The part is
  // still used: beginning at the requested offset is enough to continue.
  sendFile(pipe, third.request.ID, "s.bin", std::string(6000, 't'), 4000);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, third.row, xferState::Done); }));
  EXPECT_EQ(readFile(temp_.file("s.bin")), std::string(4000, 's') + std::string(6000, 't'));
  EXPECT_EQ(viewOf(*app, third.row).resumedFrom, 4000);
}

TEST_F(DownloadTest, AHostThatStartsOverSaysWhy) {
  // beginAt decides whether the part is used: 3 continues it, 0 starts over. When the host starts
  // over, the two times choose the note: 50 against 60 means the file changed there, 50 against 50
  // means the host could not continue.
  struct Case {
    const char* name;
    bool partThere;
    int64_t askedMtime, hostMtime, beginAt;
    std::string note;
    int64_t resumedFrom;
  };
  const std::vector<Case> cases = {
      {"continues", true, 50, 50, 3, "", 3},
      {"changed there", true, 50, 60, 0,
       "the file changed on the remote machine, so the part already here is stale — downloading it again from the "
       "beginning",
       0},
      {"could not continue", true, 50, 50, 0,
       "the remote machine could not continue from the part already here — downloading it again from the beginning", 0},
      {"part gone here", false, 50, 50, 0,
       "the partly-downloaded file is no longer on this computer — downloading it again from the beginning", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusedLine = base::format("xfer: down resume refused — asked offset=3, host began at 0 (mtime %d→%d)",
                                                 c.askedMtime, c.hostMtime);
    const size_t refusedBefore = quiet_.count(refusedLine);  // two cases share the line
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    // A first attempt that failed resumably, with the remote file's time and a part of three bytes.
    const begun first = request(*app, host, "r.txt");
    hostFileMsg(pipe, beginMsg(first.request.ID, "r.txt", 0, 6, c.askedMtime));
    hostData(pipe, "abc");
    ASSERT_TRUE(eventually([&] { return viewOf(*app, first.row).done == 3; }));
    // The idle limit is used to end the first attempt because it leaves the row resumable with its
    // part and the reported time, which the second request below then inherits.
    advance(kDownloadIdleLimit + 1s, 500ms);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, first.row, xferState::Error); }));
    if (!c.partThere) std::filesystem::remove(temp_.file(".r.txt.zvnpart"));

    const begun again = request(*app, host, "r.txt", 1);
    EXPECT_EQ(again.request.Offset, c.partThere ? 3 : 0);
    // The time from the first attempt is sent even when the part is gone and the offset is 0,
    // since it comes from the failed row and not from the file on disk.
    EXPECT_EQ(again.request.Mtime, c.askedMtime);
    sendFile(pipe, again.request.ID, "r.txt", c.beginAt == 3 ? "def" : "abcdef", c.beginAt, c.hostMtime);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, again.row, xferState::Done); }));
    EXPECT_EQ(readFile(temp_.file("r.txt")), "abcdef");
    const xferView view = viewOf(*app, again.row);
    EXPECT_EQ(view.resumeNote, c.note);
    EXPECT_EQ(view.resumedFrom, c.resumedFrom);
    // The line is about a refused offset, so it needs a request for 3 that was answered with 0.
    // With the part gone the viewer asks from 0 itself, and the host has nothing to refuse.
    EXPECT_EQ(quiet_.count(refusedLine), refusedBefore + (c.partThere && c.beginAt == 0 ? 1u : 0u));
    if (!c.partThere) {
      EXPECT_EQ(quiet_.count("xfer: down resume impossible — " + c.note), 1u);
    }
    app->disconnect();
  }
}

TEST_F(DownloadTest, CancellingABegunDownloadStopsTheHostAndDropsOnlyTheTemporaryFile) {
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  writeFile("c.bin", "mine");
  const begun got = request(*app, host, "c.bin");
  hostFileMsg(pipe, beginMsg(got.request.ID, "c.bin", 0, 100));
  hostData(pipe, std::string(40, 'c'));
  ASSERT_TRUE(eventually([&] { return viewOf(*app, got.row).done == 40; }));
  queueOf(*app).cancelXfer(got.row);
  // Checked without waiting: cancelXfer has already changed the row's state when it returns,
  // whatever the download's run is still doing.
  EXPECT_TRUE(rowIs(*app, got.row, xferState::Canceled));
  host.await("fs-cancel");
  EXPECT_FALSE(std::filesystem::exists(temp_.file(".c.bin.zvnpart")));
  EXPECT_EQ(readFile(temp_.file("c.bin")), "mine");
  EXPECT_EQ(quiet_.count("xfer: canceled at 40 of 100 bytes active=true"), 1u);
  // The host confirms, and then the 60 missing bytes arrive. With the 40 already received they
  // would complete the 100 announced, so bringing the file back or finishing the row would show
  // here.
  hostFileMsg(pipe, wire::Msg{.Kind = "download-cancel"});
  hostData(pipe, std::string(60, 'c'));  // still on its way: dropped
  // That nothing happens cannot be waited for as a condition, so the late messages get a short
  // real pause in which a wrong reaction could appear.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(rowIs(*app, got.row, xferState::Canceled));
  EXPECT_FALSE(std::filesystem::exists(temp_.file(".c.bin.zvnpart")));
  EXPECT_FALSE(openHere(temp_.file(".c.bin.zvnpart")));
}

// Cancelled before the host began, a download leaves the part an earlier run kept, and the next
// download of that file continues from it; whether it was cancelled while it asked or while it
// still waited its turn.
TEST_F(DownloadTest, CancellingBeforeTheHostBeganKeepsTheEarlierPartForTheNextDownload) {
  // The two moments differ in what the host has seen: a download cancelled while asking has sent
  // its "fs-get", while one cancelled in the queue has sent nothing.
  enum class When { Asked, Queued };
  const std::vector<std::pair<const char*, When>> cases = {{"while it asked", When::Asked},
                                                           {"while it waited its turn", When::Queued}};
  for (const auto& [name, when] : cases) {
    SCOPED_TRACE(name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    const std::string temp = temp_.file(".k.bin.zvnpart");
    std::filesystem::remove(temp);
    // A first run that begins, sends three bytes and goes quiet: it fails, resumable, with its part.
    const begun first = request(*app, host, "k.bin");
    hostFileMsg(pipe, beginMsg(first.request.ID, "k.bin", 0, 6, 77));
    hostData(pipe, "abc");
    ASSERT_TRUE(eventually([&] { return viewOf(*app, first.row).done == 3; }));
    advance(kDownloadIdleLimit + 1s, 500ms);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, first.row, xferState::Error); }));
    ASSERT_EQ(std::filesystem::file_size(temp), 3u);

    // Counts the requests this host has received, for use as skip. Both branches raise it to 2,
    // through the cancelled request or through the holder's, so the last request of the case is
    // awaited as the third.
    size_t asked = 1;
    if (when == When::Asked) {
      const begun second = request(*app, host, "k.bin", asked++);
      // The offset shows that the part had already been found and offered to the host when the
      // cancel came. Since the host never began, the cancel must not remove it.
      EXPECT_EQ(second.request.Offset, 3);
      queueOf(*app).cancelXfer(second.row);
      EXPECT_TRUE(rowIs(*app, second.row, xferState::Canceled));
    } else {
      // Another download holds the worker; the second of k.bin waits behind it and is cancelled there.
      const begun holder = request(*app, host, "holder.bin", asked++);
      const xferRow waiting = queueOf(*app).enqueueDownload("/srv", "k.bin", temp_.file("k.bin"), 0, 0, "");
      queueOf(*app).cancelXfer(waiting);
      EXPECT_TRUE(rowIs(*app, waiting, xferState::Canceled));
      // The worker runs one download at a time, so the holder has to finish before the next
      // request for k.bin can go out. Its end also takes the worker past the cancelled row.
      sendFile(pipe, holder.request.ID, "holder.bin", "held");
      ASSERT_TRUE(eventually([&] { return rowIs(*app, holder.row, xferState::Done); }));
    }
    ASSERT_TRUE(std::filesystem::exists(temp)) << "the part is kept";
    EXPECT_EQ(std::filesystem::file_size(temp), 3u);

    const begun next = request(*app, host, "k.bin", asked);
    EXPECT_EQ(next.request.Offset, 3) << "the next download continues from the part";
    EXPECT_EQ(next.request.Mtime, 77);
    sendFile(pipe, next.request.ID, "k.bin", "def", 3, 77);
    ASSERT_TRUE(eventually([&] { return rowIs(*app, next.row, xferState::Done); }));
    EXPECT_EQ(readFile(temp_.file("k.bin")), "abcdef");
    app->disconnect();
  }
}

TEST_F(DownloadTest, EveryEndOfTheLinkLetsGoOfTheDownloadAtOnceWithItsFileClosed) {
  // The link can end from either side: by the user, by a refusal of consent, by the host's "bye",
  // by the host's end closing without a word, or by a new session taking over.
  enum class End { Disconnect, Refused, HostBye, Drop, Replaced };
  struct Case {
    const char* name;
    End end;
  };
  const std::vector<Case> cases = {{"user disconnect", End::Disconnect},
                                   {"refused end", End::Refused},
                                   {"host's bye", End::HostBye},
                                   {"drop", End::Drop},
                                   {"replaced link", End::Replaced}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    const begun got = request(*app, host, "e.bin");
    hostFileMsg(pipe, beginMsg(got.request.ID, "e.bin", 0, 1000, 99));
    hostData(pipe, std::string(300, 'e'));
    const std::string temp = temp_.file(".e.bin.zvnpart");
    ASSERT_TRUE(eventually([&] { return viewOf(*app, got.row).done == 300; }));
    // Establishes that the file is open before the link ends. Without this, the later check that
    // it is closed could pass because the path never matched.
    ASSERT_TRUE(openHere(temp));

    // The manual clock stands still: the run cannot be woken by its own look at the link.
    KeyedPipe next;
    switch (c.end) {
      case End::Disconnect: app->disconnect(); break;
      case End::Refused: app->onCtrl(consent("declined")); break;
      case End::HostBye: pipe.hostSend(kChannelControl, R"({"kind":"bye","text":"closing"})"); break;
      case End::Drop: (void)pipe.hostEnd->Close(); break;
      case End::Replaced: ASSERT_TRUE(app->startSession(next.link)); break;
    }
    // After a replacement the row does not rest in Queued, because the new link picks it up. The
    // proof is then a request over the new pipe that asks from byte 300.
    if (c.end == End::Replaced) {
      // The new link's worker takes the row over at once and goes on from the part kept.
      HostView nextHost(next);
      EXPECT_EQ(nextHost.await("fs-get").Offset, 300);
    } else {
      // An ended link puts the row back in the queue and does not fail it. The limit of 2 s is
      // real time: with the manual clock standing still, the run has to be woken by the link's end
      // itself.
      ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Queued); }, 2s));
      EXPECT_TRUE(viewOf(*app, got.row).resumable);
    }
    EXPECT_TRUE(eventually([&] { return !openHere(temp); }, 2s)) << "the file is closed";
    EXPECT_EQ(std::filesystem::file_size(temp), 300u) << "and kept to continue from";
    app->disconnect();
    if (c.end == End::Replaced) (void)pipe.viewerEnd->Close();  // the replaced link's read loop ends
  }
}

TEST_F(DownloadTest, AnInterruptedDownloadContinuesFromItsTemporaryOverTheNextLink) {
  KeyedPipe first;
  HostView firstHost(first);
  auto app = session(first);
  const std::string content = patterned(500'000);
  const begun got = request(*app, firstHost, "m.bin");
  hostFileMsg(first, beginMsg(got.request.ID, "m.bin", 0, 500'000, 77));
  hostData(first, content.substr(0, 200'000));
  ASSERT_TRUE(eventually([&] { return viewOf(*app, got.row).done == 200'000; }));

  KeyedPipe second;
  HostView host(second);
  // The second session starts while the first link is still open, so this is a replacement; the
  // old host end is closed only afterwards and must not disturb the new run.
  ASSERT_TRUE(app->startSession(second.link));
  (void)first.hostEnd->Close();
  // The test queues nothing here: the same row asks again by itself over the new link, with the
  // 200,000 bytes already on disk and the time 77 from the first beginning.
  const wire::Msg resumed = host.await("fs-get");
  EXPECT_EQ(resumed.Offset, 200'000);
  EXPECT_EQ(resumed.Mtime, 77);
  EXPECT_NE(resumed.ID, got.request.ID);
  // The announced size is again 200,000 + 300,000 = 500,000, while the end message counts and sums
  // the 300,000 bytes sent over this link.
  sendFile(second, resumed.ID, "m.bin", content.substr(200'000), 200'000);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, got.row, xferState::Done); }));
  EXPECT_TRUE(readFile(temp_.file("m.bin")) == content);
  EXPECT_TRUE(viewOf(*app, got.row).verified) << "the sum of this run's bytes";
  EXPECT_EQ(viewOf(*app, got.row).resumedFrom, 200'000);
}

// A folder's files land one level below the folder the local pane shows, so no file's own end
// lists the pane again: the end of the batch does, once, however its last download ends.
TEST_F(DownloadTest, AFolderDownloadedIntoTheShownFolderAppearsThereOnceItsBatchEnds) {
  enum class lastEnd { Arrives, HostRefuses, Canceled };
  for (const lastEnd last : {lastEnd::Arrives, lastEnd::HostRefuses, lastEnd::Canceled}) {
    SCOPED_TRACE(static_cast<int>(last));
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    Files& files = filesOf(*app);
    wire::Msg listing{.Kind = "fs-listing"};  // the listing asked for at acceptance
    // The answer must carry the listing request's ID. It makes /srv the remote pane's folder,
    // which is where the path /srv/pics of the batch comes from.
    listing.ID = host.await("fs-list").ID;
    listing.Path = "/srv";
    app->onCtrl(listing);
    ASSERT_EQ(app->remotePaneSnapshot().path, "/srv");
    // A fresh folder for each ending, so the pane starts out empty and "pics" can only come from
    // this case's batch.
    const std::string here = temp_.file("here" + std::to_string(static_cast<int>(last)));
    std::filesystem::create_directories(here);
    files.localBrowse(here, "");
    ASSERT_TRUE(files.view().local.entries.empty());
    // Taken after localBrowse, which lists the folder itself, so that a later change of the number
    // belongs to the batch.
    const int64_t listed = files.view().local.listVer;

    // Runs on another thread because queueing the folder first asks the host what is in it, and
    // this thread has to be free to play the host and answer.
    auto queued = std::async(std::launch::async, [&] { files.armDownloadBatchInto("", {{.Name = "pics", .IsDir = true}}); });
    const wire::Msg readdir = host.await("fsx-readdir");
    EXPECT_EQ(readdir.Path, "/srv/pics");
    wire::Msg inside{.Kind = "fsx-r"};
    inside.ID = readdir.ID;
    inside.Entries = {{.Name = "a.jpg", .Size = 3}, {.Name = "b.jpg", .Size = 4}};
    hostControl(pipe, inside);
    ASSERT_EQ(queued.wait_for(10s), std::future_status::ready);

    const wire::Msg first = host.await("fs-get");
    EXPECT_EQ(first.Path, "/srv/pics");
    sendFile(pipe, first.ID, "a.jpg", "aaa");
    const wire::Msg second = host.await("fs-get", 1);  // asked once the first row has ended
    // The request for b.jpg is the sign that a.jpg has ended, so this check falls between the two
    // ends: one finished file must not list the pane yet.
    EXPECT_EQ(files.view().local.listVer, listed) << "the batch has not ended";
    switch (last) {
      case lastEnd::Arrives:
        sendFile(pipe, second.ID, "b.jpg", "bbbb");
        break;
      case lastEnd::HostRefuses: {
        wire::Msg refused{.Kind = "fs-error"};
        refused.Name = "b.jpg";
        refused.Error = "permission denied";
        app->onCtrl(refused);
        break;
      }
      case lastEnd::Canceled:
        // The batch created its rows itself and the test holds no handle to them, so the row to
        // cancel is found by its file name.
        for (const xferView& view : queueOf(*app).views())
          if (view.name == "b.jpg") queueOf(*app).cancelXfer(view.ptr);
        break;
    }
    ASSERT_TRUE(eventually([&] { return files.view().local.listVer != listed; })) << "the pane was never listed again";
    const localPane shown = files.view().local;
    // One entry, the folder, is expected in all three endings: a.jpg arrived inside it before
    // b.jpg was delivered, refused or cancelled.
    ASSERT_EQ(shown.entries.size(), 1u);
    EXPECT_EQ(shown.entries.all().front().Name, "pics");
    EXPECT_TRUE(shown.entries.all().front().IsDir);
    EXPECT_EQ(readFile(here + "/pics/a.jpg"), "aaa");
    std::this_thread::sleep_for(50ms);  // a second listing would come from the same end
    EXPECT_EQ(files.view().local.listVer, listed + 1) << "listed once for the batch";
    app->disconnect();
  }
}

}  // namespace
}  // namespace viewerapp::testing_support
