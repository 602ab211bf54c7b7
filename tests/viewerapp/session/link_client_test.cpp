/*
 * Checks how a session link reads from and writes to its transport, with the test playing the host
 * over an in-memory pipe. Read tests mostly install callbacks, queue the host's messages, close
 * the host's end and only then run the loop, so everything is already waiting and the loop ends by
 * itself. Send tests go the other way: they call the link's send methods and look at what reached
 * the pipe, opened with the host's matching key where it was sealed. Sealing counts upwards, so
 * messages must be opened once and in the order they were sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/text.h"
#include "link_fixture.h"
#include "viewerapp/session/local_host.h"

namespace viewerapp {
namespace {

using testing_support::bytes;
using testing_support::KeyedPipe;
using testing_support::Recorder;

// Runs the read loop over what `script` wrote from the host's end, then ends it with the host's
// close; returns the callbacks' lines and the one ending error.
struct LoopOutcome {
  std::vector<std::string> lines;
  std::vector<base::Error> closes;
  uint64_t bytesIn = 0;
};

// Runs the loop on the calling thread, so the outcome is complete when run() returns. The
// callbacks point at the local recorder, so the pipe's link must not run again afterwards without
// new ones.
LoopOutcome runLoop(KeyedPipe& pipe, const std::function<void(KeyedPipe&)>& script) {
  Recorder recorder;
  pipe.link->setCallbacks(recorder.callbacks());
  script(pipe);
  (void)pipe.hostEnd->Close();
  pipe.link->run();
  return {recorder.lines(), recorder.closes(), pipe.link->bytesIn()};
}

TEST(LinkReadLoop, DispatchesEachChannelAndEndsOnBadPayloads) {
  // The error text quotes sealed bytes. Keyed pipes share the same fixed keys, so the first
  // message sealed on a fresh probe matches the first one sealed in the case's own pipe.
  const std::string head = [] {
    KeyedPipe probe;
    auto message = probe.sealed(1, "picture");
    message.back() ^= 0x01;
    return base::hexEncode(std::string_view(reinterpret_cast<const char*>(message.data()), 24));
  }();
  struct Case {
    const char* name;
    std::function<void(KeyedPipe&)> script;
    std::vector<std::string> lines;
    std::string end;  // the ending error's text
  };
  const std::vector<Case> cases = {
      {"every channel reaches its receiver",
       [](KeyedPipe& p) {
         p.hostSend(1, "picture");
         p.hostSend(2, R"({"kind":"consent","state":"accepted"})");
         // The first byte of a file payload is its tag, which is cut off before the receiver sees
         // the rest. 'j' arrives as metadata, while 'b' and the unknown 'x' both arrive as not
         // metadata.
         p.hostSend(3, R"(j{"kind":"download-begin","name":"a.txt"})");
         p.hostSend(3, "bRAW");
         p.hostSend(3, "xother tag");
         p.hostSend(4, "pcm");
         p.hostSend(5, "tun");
       },
       {"frame picture", R"(ctrl {"kind":"consent","state":"accepted"})",
        R"(file j {"kind":"download-begin","name":"a.txt"})", "file - RAW", "file - other tag", "audio pcm",
        "tunnel tun"},
       "EOF"},
      {"an empty message is skipped",
       [](KeyedPipe& p) {
         // There is not even a channel byte to dispatch on here; the loop must read past it to
         // reach the note.
         p.hostSendRaw({});
         p.hostSend(2, R"({"kind":"note"})");
       },
       {R"(ctrl {"kind":"note"})"},
       "EOF"},
      {"control JSON that does not decode is dropped and the link stays",
       [](KeyedPipe& p) {
         p.hostSend(2, R"({"kind":"note","text":5})");
         p.hostSend(2, "not json");
         // Keys match whatever their case, and unknown ones are ignored. The expected line has
         // lower-case keys because the recorder encodes the decoded message afresh.
         p.hostSend(2, R"({"KIND":"note","Text":"hi","unknown":[1]})");
       },
       {R"(ctrl {"kind":"note","text":"hi"})"},
       "EOF"},
      {"an empty file payload is dropped",
       [](KeyedPipe& p) {
         // An empty payload lacks even a tag, while a lone "b" is a valid chunk of no bytes. Hence
         // a single line, ending in the space after the dash.
         p.hostSend(3, "");
         p.hostSend(3, "b");
       },
       {"file - "},
       "EOF"},
      {"channel 0 after the exchange is neither opened nor passed on",
       [](KeyedPipe& p) {
         p.hostSendRaw({0, 'B', 1, 2, 3});
         // Sealing this uses up one of the host's counter values without the link opening it, so
         // the note that follows also shows that a gap in the counter is accepted.
         p.hostSend(0, "sealed on zero");
         p.hostSend(2, R"({"kind":"note"})");
       },
       {R"(ctrl {"kind":"note"})"},
       "EOF"},
      {"channel 7 is opened, authenticated and ignored",
       [](KeyedPipe& p) {
         p.hostSend(7, "future");
         p.hostSend(2, R"({"kind":"note"})");
       },
       {R"(ctrl {"kind":"note"})"},
       "EOF"},
      {"a channel 7 payload that does not authenticate ends the link",
       [](KeyedPipe& p) {
         auto message = p.sealed(7, "future");
         // Byte 0 is the channel, so this damages only the sealed part and the message still goes
         // to channel 7.
         message[5] ^= 0x80;
         p.hostSendRaw(message);
         p.hostSend(2, R"({"kind":"never seen"})");
       },
       {},
       "decrypt channel 7 (msglen=35 head=" + [&] {
         KeyedPipe probe;
         auto message = probe.sealed(7, "future");
         // Byte 5 lies within the 24 quoted bytes, so the probe needs the same flip. The length of
         // 35 is 1 channel byte, 6 bytes of text and 28 added by sealing.
         message[5] ^= 0x80;
         return base::hexEncode(std::string_view(reinterpret_cast<const char*>(message.data()), 24));
       }() + "): e2e: message authentication failed"},
      {"a one-byte message is too short to open",
       [](KeyedPipe& p) {
         // The channel byte alone, with nothing sealed behind it; the reported length counts that
         // byte, hence msglen=1.
         p.hostSendRaw({2});
         p.hostSend(2, R"({"kind":"never seen"})");
       },
       {},
       "decrypt channel 2 (msglen=1 head=02): e2e: short ciphertext"},
      {"a tampered payload names its channel, length and first 24 bytes",
       [](KeyedPipe& p) {
         auto message = p.sealed(1, "picture");
         // The last of the 36 bytes lies past the 24 that are quoted, so the head reads the same
         // with or without this damage.
         message.back() ^= 0x01;
         p.hostSendRaw(message);
       },
       {},
       "decrypt channel 1 (msglen=36 head=" + head + "): e2e: message authentication failed"},
      {"a replayed payload ends the link",
       [](KeyedPipe& p) {
         auto message = p.sealed(2, R"({"kind":"note"})");
         // Sealed once and written twice, both copies carry the same counter: the first is
         // delivered, and the second is refused although its bytes are intact.
         p.hostSendRaw(message);
         p.hostSendRaw(message);
       },
       {R"(ctrl {"kind":"note"})"},
       "decrypt channel 2 (msglen=44 head=" + [&] {
         KeyedPipe probe;
         auto message = probe.sealed(2, R"({"kind":"note"})");
         return base::hexEncode(std::string_view(reinterpret_cast<const char*>(message.data()), 24));
       }() + "): e2e: replayed or reordered message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    const LoopOutcome outcome = runLoop(pipe, c.script);
    EXPECT_EQ(outcome.lines, c.lines);
    ASSERT_EQ(outcome.closes.size(), 1u);
    EXPECT_EQ(outcome.closes[0].text(), c.end);
  }
}

TEST(LinkReadLoop, EndingErrorsKeepTheirCause) {
  KeyedPipe shortMessage;
  auto outcome = runLoop(shortMessage, [](KeyedPipe& p) { p.hostSendRaw({4}); });
  ASSERT_EQ(outcome.closes.size(), 1u);
  // The table test compares texts; here the error must still match its cause through the "decrypt
  // channel" wrapping.
  EXPECT_TRUE(outcome.closes[0].is(e2e::kShortCiphertext));

  KeyedPipe closedByViewer;
  Recorder recorder;
  closedByViewer.link->setCallbacks(recorder.callbacks());
  std::thread reader([&] { closedByViewer.link->run(); });
  // This may land before run() starts or while it is reading. Both must end in kErrClosed, so no
  // wait is needed in between.
  closedByViewer.link->close();
  reader.join();
  ASSERT_EQ(recorder.closes().size(), 1u);
  EXPECT_TRUE(recorder.closes()[0].is(base::net::kErrClosed));
}

TEST(LinkReadLoop, CountsWholeMessagesAndDropsWhatHasNoReceiver) {
  KeyedPipe pipe;
  size_t written = 0;
  pipe.link->setCallbacks({});  // nothing installed: every channel drops, the loop still runs
  for (uint8_t channel = 1; channel <= 5; ++channel) {
    auto message = pipe.sealed(channel, channel == 2 ? R"({"kind":"x"})" : "payload");
    written += message.size();
    pipe.hostSendRaw(message);
  }
  pipe.hostSendRaw({});
  (void)pipe.hostEnd->Close();
  pipe.link->run();
  // The sizes are those of the sealed messages, channel byte included, and the empty message adds
  // nothing.
  EXPECT_EQ(pipe.link->bytesIn(), written);
}

TEST(LinkSend, SealsEveryChannelButZeroWithTheChannelAsAdditionalData) {
  KeyedPipe pipe;
  wire::Msg chat;
  chat.Kind = "chat";
  chat.Text = "hello";
  wire::Msg begin;
  begin.Kind = "file-begin";
  begin.Name = "a.txt";
  ASSERT_TRUE(pipe.link->sendCtrl(chat));
  ASSERT_TRUE(pipe.link->sendFileMeta(begin));
  ASSERT_TRUE(pipe.link->sendFileChunk(bytes("DATA")));
  ASSERT_TRUE(pipe.link->sendTunnel(bytes("tunnel frame")));
  ASSERT_TRUE(pipe.link->send(1, bytes("video")));
  // The host opens each message with its channel byte as additional data, so one sealed for
  // another channel would show up as an error line. This has to come before the plain send below,
  // which the opener would refuse as well.
  EXPECT_EQ(pipe.hostReadAll(),
            (std::vector<std::string>{R"(2:{"kind":"chat","text":"hello"})", R"(3:j{"kind":"file-begin","name":"a.txt"})",
                                      "3:bDATA", "5:tunnel frame", "1:video"}));

  // Channel 0 is never sealed.
  ASSERT_TRUE(pipe.link->send(0, bytes("Ahello")));
  // The length is spelled out because the text starts with a zero byte, where a bare literal would
  // be cut to nothing.
  EXPECT_EQ(pipe.written().back(), bytes(std::string_view("\0Ahello", 7)));

  uint64_t total = 0;
  for (const auto& message : pipe.written()) total += message.size();
  EXPECT_EQ(pipe.link->bytesOut(), total);
}

TEST(LinkSend, BeforeTheExchangePayloadsGoPlain) {
  KeyedPipe pipe({}, /*keyed=*/false);
  EXPECT_FALSE(pipe.link->keyed());
  ASSERT_TRUE(pipe.link->send(2, bytes("{}")));
  // An unkeyed pipe has no host opener, so the raw bytes are compared instead of calling
  // hostReadAll.
  EXPECT_EQ(pipe.written().back(), bytes("\x02{}"));
}

TEST(LinkSend, ConcurrentSendersKeepTheCounterInWireOrder) {
  KeyedPipe pipe;
  constexpr int kSenders = 4;
  constexpr int kEach = 50;
  std::vector<std::string> want;
  for (int s = 0; s < kSenders; ++s) {
    for (int i = 0; i < kEach; ++i) {
      const std::string text = base::format("%d-%d", s, i);
      // This choice must stay the same as in the sender threads below. At equal i the four senders
      // use four different kinds, while sender 0 at i = 1 and sender 1 at i = 0 both send a chat,
      // "0-1" and "1-0".
      switch ((s + i) % 4) {
        case 0: want.push_back("1:" + text); break;
        case 1: want.push_back(R"(2:{"kind":"chat","text":")" + text + R"("})"); break;
        case 2: want.push_back(R"(3:j{"kind":"file-begin","name":")" + text + R"("})"); break;
        default: want.push_back("5:" + text); break;
      }
    }
  }
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&pipe, s] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = base::format("%d-%d", s, i);
        // Control and file messages share the link's one JSON text buffer.
        switch ((s + i) % 4) {
          case 0: EXPECT_TRUE(pipe.link->send(1, bytes(text))); break;
          case 1: EXPECT_TRUE(pipe.link->sendCtrl(wire::Msg{.Kind = "chat", .Text = text})); break;
          case 2: EXPECT_TRUE(pipe.link->sendFileMeta(wire::Msg{.Kind = "file-begin", .Name = text})); break;
          default: EXPECT_TRUE(pipe.link->sendTunnel(bytes(text))); break;
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // The host's opener refuses any counter that does not rise, so every message opening proves
  // that sealing and writing happened as one step; each text arriving whole and once proves
  // that no sender wrote over another's.
  auto opened = pipe.hostReadAll();
  // The senders may interleave differently on each run, so the 200 texts are compared without
  // regard to order.
  std::sort(opened.begin(), opened.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(opened, want);
}

TEST(LinkSend, AWriteErrorIsReturnedAndDoesNotCloseTheLink) {
  KeyedPipe pipe;
  (void)pipe.hostEnd->Close();
  // A send may return while its message is still queued, but with the far end already closed the
  // error must come back from this very call.
  auto sent = pipe.link->sendCtrl(wire::Msg{});
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is(base::net::kErrClosed));
  EXPECT_FALSE(pipe.viewerEnd->closed());
}

// What the host sends on the control channel and the session cannot use is dropped with one quiet
// line each (its size and why, never its words); a listing past the decoder's old 16 MiB limit,
// within what the link carries, comes through.
TEST(LinkReadLoop, UndecodableControlMessagesAreSaidOnceAndLargeOnesPass) {
  std::mutex mutex;
  std::vector<std::string> quiet;
  KeyedPipe pipe({.quiet = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    quiet.emplace_back(line);
  }});
  // 20 MiB of listing in 70,000 entries with long names.
  const std::string longName(256, 'n');
  std::string big = R"({"kind":"fs-listing","path":"/big","entries":[)";
  for (int i = 0; i < 70'000; ++i) {
    if (i > 0) big += ',';
    big += R"({"name":")" + longName + std::to_string(i) + R"(","dir":false,"size":)" + std::to_string(i) + "}";
  }
  big += "]}";
  // Guards the test's own premise: at just under 300 bytes an entry, the listing comes to about
  // 20.9 million bytes, against 16,777,216 for the old limit. Shorter names could leave that limit
  // uncrossed.
  ASSERT_GT(big.size(), size_t(16) << 20);

  const LoopOutcome outcome = runLoop(pipe, [&](KeyedPipe& p) {
    p.hostSend(2, R"({"kind":"note","text":"secret words"} and more)");
    p.hostSend(2, R"({"kind":"note","text":5})");
    p.hostSend(2, big);
    p.hostSend(2, R"({"kind":"note"})");
  });
  ASSERT_EQ(outcome.lines.size(), 2u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 20 MiB.
  EXPECT_TRUE(outcome.lines[0] == "ctrl " + big) << "the listing comes through whole";
  EXPECT_EQ(outcome.lines[1], R"(ctrl {"kind":"note"})");
  std::lock_guard lock(mutex);
  // The sizes are those of the plain JSON, without channel byte or sealing:
  // {"kind":"note","text":5} is 24 characters.
  EXPECT_EQ(quiet, (std::vector<std::string>{
                       "link: control message of 46 bytes dropped: wire: json: invalid document",
                       "link: control message of 24 bytes dropped: wire: \"text\" holds a value of the wrong type"}));
}

TEST(LocalHost, URLIsPlainHTTPOnTheLoopbackPort) {
  EXPECT_EQ(localHostURL("/x"), "http://127.0.0.1:9150/x");
  EXPECT_EQ(localHostURL("/api/status"), "http://127.0.0.1:9150/api/status");
}

}  // namespace
}  // namespace viewerapp
