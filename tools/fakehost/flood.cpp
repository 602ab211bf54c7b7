/*
 * Encodes the messages of one kind once, then sends that fixed list round and round from a
 * background thread. The constructor starts run(), which takes its list from rounds(), hands each
 * payload to send_ and reports start and end through note_. The stop token is read between sends,
 * so a send in progress has to return before the thread can end. The counter is atomic because
 * sent() may be called while the thread adds to it.
 */
#include "fakehost/flood.h"

#include <vector>

#include "base/format.h"
#include "fakehost/host_messages.h"
#include "fakehost/video_source.h"
#include "wire/codec.h"

namespace fakehost {
namespace {

constexpr uint8_t kVideoChannel = 1;
constexpr uint8_t kControlChannel = 2;

std::vector<uint8_t> bytesOf(const wire::Msg& msg) {
  const std::string json = wire::encode(msg);
  return {json.begin(), json.end()};
}

wire::Msg consentMsg(const char* state) {
  wire::Msg msg;
  msg.Kind = "consent";
  msg.State = state;
  return msg;
}

// What one kind sends, in turn and over again: (channel, payload).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> rounds(FloodKind kind) {
  switch (kind) {
    case FloodKind::Chat: return {{kControlChannel, bytesOf(chatMsg("host", "flood: a line of chat from the host"))}};
    case FloodKind::Note: return {{kControlChannel, bytesOf(noteMsg("flood: a note for the session log"))}};
    case FloodKind::Consent:
      return {{kControlChannel, bytesOf(consentMsg("pending"))}, {kControlChannel, bytesOf(consentMsg("accepted"))}};
    case FloodKind::Tiles: {
      VideoPlan plan;
      plan.codec = VideoCodec::Jpeg;
      plan.tile = 32;
      plan.quality = 60;
      // Takes the payloads of a single next() call and moves them out, so they outlive this local
      // source.
      VideoSource source(plan);
      std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
      for (auto& payload : source.next()) out.emplace_back(kVideoChannel, std::move(payload));
      return out;
    }
    case FloodKind::None: return {};
  }
  return {};
}

}  // namespace

// "stop" and "none" both give None, so every name floodName() returns can be parsed again.
base::Result<FloodKind> parseFlood(std::string_view text) {
  if (text == "chat") return FloodKind::Chat;
  if (text == "note") return FloodKind::Note;
  if (text == "tiles") return FloodKind::Tiles;
  if (text == "consent") return FloodKind::Consent;
  if (text == "stop" || text == "none") return FloodKind::None;
  return base::fail(base::errorf("fakehost: flood %q is not chat, note, tiles, consent or stop", text));
}

std::string floodName(FloodKind kind) {
  switch (kind) {
    case FloodKind::Chat: return "chat";
    case FloodKind::Note: return "note";
    case FloodKind::Tiles: return "tiles";
    case FloodKind::Consent: return "consent";
    case FloodKind::None: return "none";
  }
  return "none";
}

// The thread starts inside the initializer list, so both callbacks may run before the constructor
// returns.
Flood::Flood(FloodKind kind, Send send, Note note)
    : kind_(kind), send_(std::move(send)), note_(std::move(note)), thread_([this](std::stop_token stop) { run(stop); }) {}

// Blocks for as long as a send does. The flood must not be destroyed from its own callbacks, as
// the thread would then join itself.
Flood::~Flood() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Flood::run(std::stop_token stop) {
  const auto messages = rounds(kind_);
  if (messages.empty()) {
    note_("flood stopped", "nothing to send");
    return;
  }
  note_("flood started", floodName(kind_));
  // The size message of the tiles goes once; the tiles after it repeat.
  const size_t repeatFrom = kind_ == FloodKind::Tiles ? 1 : 0;
  // A tile list holding only the size message would make the loop index past its end.
  if (repeatFrom >= messages.size()) {
    note_("flood stopped", "no tiles");
    return;
  }
  // Four tile messages go 0, 1, 2, 3, 1, 2, 3; the two consent messages go 0, 1, 0, 1; a single
  // chat line repeats 0.
  for (size_t i = 0; !stop.stop_requested(); i = i + 1 < messages.size() ? i + 1 : repeatFrom) {
    // A failed send ends the flood and is not counted.
    if (auto sent = send_(messages[i].first, messages[i].second); !sent) {
      note_("flood stopped", base::format("%d messages: %s", sent_.load(), sent.error().text()));
      return;
    }
    sent_.fetch_add(1);
  }
  note_("flood stopped", base::format("%d messages: stopped", sent_.load()));
}

}  // namespace fakehost
