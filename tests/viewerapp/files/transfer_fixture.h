// Transfers inside a session: an App with the real files object on a manual clock and its
// scheduler, over an in-memory link whose host end the test plays (HostView reads everything the
// viewer sent, on every channel), with helpers to write local files and to answer as a host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/net/tcp.h"
#include "base/text.h"
#include "e2e/kdf.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/files.h"
#include "viewerapp/session/app_fixture.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {

// One message the viewer sent, opened: a control message, or on the file channel a message or
// bytes.
struct sentMsg {
  uint8_t channel = 0;
  bool meta = false;   // file channel: a message ('j'), not bytes
  wire::Msg msg;       // control, or file-channel message
  std::string bytes;   // file-channel bytes
};

class HostView {
 public:
  explicit HostView(KeyedPipe& pipe) : pipe_(pipe) {}

  std::vector<sentMsg> all() {
    std::lock_guard lock(mutex_);
    const auto written = pipe_.written();
    for (; opened_ < written.size(); ++opened_) {
      const auto& message = written[opened_];
      if (message.empty()) continue;
      const uint8_t channel = message[0];
      auto plain = pipe_.hostOpener->Open(std::span<const uint8_t>(message).subspan(1),
                                          std::span<const uint8_t>(&channel, 1));
      if (!plain) continue;
      const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
      sentMsg out{.channel = channel};
      if (channel == kChannelControl) {
        auto decoded = wire::decodeMsg(text);
        if (!decoded) continue;
        out.msg = *decoded;
      } else if (channel == kChannelFile && !text.empty()) {
        out.meta = text[0] == 'j';
        if (out.meta) {
          auto decoded = wire::decodeMsg(text.substr(1));
          if (!decoded) continue;
          out.msg = *decoded;
          out.bytes = std::string(text.substr(1));  // the JSON as sent
        } else {
          out.bytes = std::string(text.substr(1));
        }
      } else {
        continue;
      }
      messages_.push_back(std::move(out));
    }
    return messages_;
  }

  // Control or file-channel messages of this kind, in order.
  std::vector<wire::Msg> kind(const std::string& kind) {
    std::vector<wire::Msg> out;
    for (const auto& m : all())
      if ((m.channel == kChannelControl || m.meta) && m.msg.Kind == kind) out.push_back(m.msg);
    return out;
  }
  // The file-channel byte messages, in order.
  std::vector<std::string> data() {
    std::vector<std::string> out;
    for (const auto& m : all())
      if (m.channel == kChannelFile && !m.meta) out.push_back(m.bytes);
    return out;
  }
  // Waits until the viewer has sent message number `skip` + 1 of this kind.
  wire::Msg await(const std::string& kindName, size_t skip = 0) {
    wire::Msg found;
    EXPECT_TRUE(eventually([&] {
      auto got = kind(kindName);
      if (got.size() <= skip) return false;
      found = got[skip];
      return true;
    })) << kindName << " number " << skip + 1 << " never sent";
    return found;
  }

 private:
  KeyedPipe& pipe_;
  std::mutex mutex_;
  size_t opened_ = 0;
  std::vector<sentMsg> messages_;
};

inline std::string sha256Hex(std::string_view bytes) {
  const auto digest = e2e::sha256(e2e::asBytes(bytes));
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Bytes that differ from position to position, so a piece out of place shows.
inline std::string patterned(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return out;
}

class TransferTest : public SessionTest {
 protected:
  // A session whose files object is the real one, on the manual clock and its scheduler.
  AppServices withFiles(fileTimings timings = {}) {
    AppServices out = services(&manualClock_);
    out.scheduler = &manualScheduler();
    out.makeFiles = [this, timings](App& app) {
      return std::make_unique<Files>(app, filesOptions{.timings = timings, .fsxGate = &gate_, .saver = &testXferSaver()});
    };
    return out;
  }
  static Files& filesOf(App& app) { return static_cast<Files&>(app.files()); }
  static transferQueue& queueOf(App& app) { return filesOf(app).transfers(); }

  // A session to a loopback port nothing listens on (a reconnect after a drop fails at once),
  // on a pipe link the test plays the host on, accepted by the host unless told otherwise.
  std::shared_ptr<App> session(KeyedPipe& pipe, bool accept = true, fileTimings timings = {}) {
    auto app = makeApp("127.0.0.1", unusedPort(), withFiles(timings));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    if (accept) {
      app->onCtrl(consent("accepted"));
      EXPECT_EQ(app->state(), kStateConnected);
    }
    return app;
  }

  static int unusedPort() {
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
    return listener ? (*listener)->localAddress().port() : 1;
  }

  std::string writeFile(const std::string& name, std::string_view bytes) {
    const std::string path = temp_.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The one row's copy for the frame.
  static xferView viewOf(App& app, const xferRow& row) {
    for (const auto& view : queueOf(app).views())
      if (view.ptr == row) return view;
    ADD_FAILURE() << "the row is not in the list";
    return {};
  }
  static bool rowIs(App& app, const xferRow& row, xferState state) {
    for (const auto& view : queueOf(app).views())
      if (view.ptr == row) return view.state == state;
    return false;
  }

  // The host's answers.
  static void hostControl(KeyedPipe& pipe, const wire::Msg& msg) { pipe.hostSend(kChannelControl, wire::encode(msg)); }
  static void hostFileMsg(KeyedPipe& pipe, const wire::Msg& msg) {
    pipe.hostSend(kChannelFile, "j" + wire::encode(msg));
  }
  static void hostData(KeyedPipe& pipe, std::string_view bytes) { pipe.hostSend(kChannelFile, "b" + std::string(bytes)); }

  // Moves the manual clock on in steps, letting the scheduler and the waits see each one.
  void advance(base::Duration total, base::Duration step = std::chrono::milliseconds(50)) {
    for (base::Duration done{}; done < total; done += step) {
      manualClock_.advance(std::min(step, total - done));
      runDueTimers();
    }
  }
  // Moves the manual clock on in steps until `done` holds (at most `limit` of clock time), so a
  // wait that starts anew after each step still sees the time it waits for come.
  bool advanceUntil(const std::function<bool()>& done, base::Duration limit,
                    base::Duration step = std::chrono::milliseconds(50)) {
    for (base::Duration passed{}; passed <= limit; passed += step) {
      if (done()) return true;
      manualClock_.advance(step);
      runDueTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the waits take their turn
    }
    return eventually(done, std::chrono::seconds(2));
  }
  void runDueTimers() {
    std::promise<void> ran;
    manualScheduler().runAfter(base::Duration::zero(), [&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  bool logHasPart(App& app, std::string_view part) {
    for (const auto& line : app.logSnapshot())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  fsxLogGate gate_;
};

}  // namespace viewerapp::testing_support
