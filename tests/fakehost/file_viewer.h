// A viewer's side of the file traffic for the fake host's tests: the viewer's own session link
// (real keys, real codec) with queues for the control messages and the file channel, and the few
// steps a viewer takes (accept, upload, ask for a download, make a remote file call).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "fakehost/sha256_stream.h"
#include "support/link_dial.h"
#include "viewerapp/session/link_client.h"
#include "wire/codec.h"

namespace fakehost::testing {

using namespace std::chrono_literals;

inline constexpr auto kWait = std::chrono::seconds(10);

// One message of the file channel: metadata or bytes.
struct FileEvent {
  bool meta = false;
  wire::Msg msg;
  std::string bytes;
};

// What a download brought: its begin, its bytes and how it ended ("download-end",
// "download-cancel", or nothing within the wait).
struct Received {
  std::optional<wire::Msg> begin;
  std::string bytes;
  std::vector<size_t> chunks;
  std::optional<wire::Msg> end;
};

inline std::string sha256Hex(std::string_view bytes) {
  Sha256Stream hash;
  hash.add(bytes);
  return hash.hex();
}

// Bytes that differ at every position of a 251-byte cycle, so a shifted range shows.
inline std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 251);
  return bytes;
}

struct FileViewer {
  std::shared_ptr<viewerapp::client> link;
  base::BoundedQueue<wire::Msg> ctrl{1 << 16};
  base::BoundedQueue<FileEvent> file{1 << 16};
  base::BoundedQueue<base::Error> closed{1};
  std::thread reader;

  ~FileViewer() { close(); }
  void close() {
    if (link) link->close();
    if (reader.joinable()) reader.join();
  }

  // Keyed, reading, and (unless told otherwise) accepted by the host.
  bool connect(FakeHost& host, bool accept = true) {
    auto dialed = testsupport::dialFakeHost(host);
    EXPECT_TRUE(dialed) << dialed.error().text();
    if (!dialed) return false;
    link = *dialed;
    auto keyed = link->handshakeE2E(base::build::kBuiltinE2EKey);
    EXPECT_TRUE(keyed) << keyed.error().text();
    if (!keyed) return false;
    viewerapp::linkCallbacks callbacks;
    callbacks.onCtrl = [this](const wire::Msg& msg) { ctrl.tryPush(msg); };
    callbacks.onFile = [this](bool isMeta, viewerapp::ByteView bytes) {
      FileEvent event;
      event.meta = isMeta;
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (isMeta) {
        auto msg = wire::decodeMsg(text);
        if (msg) event.msg = *msg;
      } else {
        event.bytes = std::string(text);
      }
      file.tryPush(std::move(event));
    };
    callbacks.onClose = [this](const base::Error& error) { closed.tryPush(error); };
    link->setCallbacks(callbacks);
    reader = std::thread([l = link] { l->run(); });
    if (!accept) return true;
    EXPECT_TRUE(link->sendCtrl(wire::Msg{.Kind = "viewerinfo"}));
    auto consent = next("consent");
    EXPECT_TRUE(consent && consent->State == "accepted");
    return consent && consent->State == "accepted";
  }

  // The next control message of this kind (others are passed over), or nothing within `limit`.
  std::optional<wire::Msg> next(std::string_view kind, base::Duration limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int i = 0; i < 1'000'000; ++i) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= base::Duration::zero()) return std::nullopt;
      auto msg = ctrl.popFor(left);
      if (!msg) return std::nullopt;
      if (msg->Kind == kind) return msg;
    }
    return std::nullopt;
  }

  // A remote file call and its "fsx-r".
  std::optional<wire::Msg> call(wire::Msg request, base::Duration limit = kWait) {
    static int64_t ids = 0;
    request.ID = ++ids + 1000;
    if (!link->sendCtrl(request)) return std::nullopt;
    for (int i = 0; i < 1000; ++i) {
      auto reply = next("fsx-r", limit);
      if (!reply || reply->ID == request.ID) return reply;
    }
    return std::nullopt;
  }

  // "file-begin", the bytes in chunks, "file-end" with the sum of `whole` (the file, of which
  // `bytes` is the part from `offset`); sum "" leaves it out.
  bool upload(const std::string& folder, const std::string& name, std::string_view bytes, int64_t size,
              int64_t offset = 0, std::optional<std::string> sum = std::nullopt, bool end = true,
              bool overwrite = true) {
    wire::Msg begin{.Kind = "file-begin"};
    begin.Name = name;
    begin.Path = folder;
    begin.Size = size;
    begin.Offset = offset;
    begin.Overwrite = overwrite;
    if (!link->sendFileMeta(begin)) return false;
    for (size_t at = 0; at < bytes.size(); at += kFileChunkBytes) {
      const std::string_view piece = bytes.substr(at, kFileChunkBytes);
      if (!link->sendFileChunk(viewerapp::ByteView(reinterpret_cast<const uint8_t*>(piece.data()), piece.size())))
        return false;
    }
    if (!end) return true;
    wire::Msg finish{.Kind = "file-end"};
    finish.Sum = sum.value_or(std::string());
    return static_cast<bool>(link->sendFileMeta(finish));
  }

  bool askDownload(int64_t id, const std::string& folder, const std::string& name, int64_t offset = 0,
                   int64_t mtime = 0) {
    wire::Msg get{.Kind = "fs-get"};
    get.ID = id;
    get.Path = folder;
    get.Name = name;
    get.Offset = offset;
    get.Mtime = mtime;
    return static_cast<bool>(link->sendCtrl(get));
  }

  // The file channel until "download-end" or "download-cancel", until nothing came for `quiet`,
  // or until `enough` bytes have come.
  Received receive(base::Duration quiet = kWait, size_t enough = SIZE_MAX) {
    Received got;
    for (int i = 0; i < 100'000; ++i) {
      auto event = file.popFor(quiet);
      if (!event) return got;
      if (!event->meta) {
        got.bytes += event->bytes;
        got.chunks.push_back(event->bytes.size());
        if (got.bytes.size() >= enough) return got;
        continue;
      }
      if (event->msg.Kind == "download-begin") got.begin = event->msg;
      if (event->msg.Kind == "download-end" || event->msg.Kind == "download-cancel") {
        got.end = event->msg;
        return got;
      }
    }
    return got;
  }
};

}  // namespace fakehost::testing
