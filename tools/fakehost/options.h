// What a fake host is and does: its identity, its key, and the script of its behaviour.
//
// The script is plain data so that a test states a scenario in one place and a person can give
// the same scenario on the command line. Behaviours beyond a single viewer's session (video,
// files, tunnels, hand-over) are members with defaults that keep a plain session's behaviour.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "base/clock.h"
#include "fakehost/file_options.h"
#include "fakehost/flood.h"
#include "fakehost/tunnel_relay.h"
#include "fakehost/video_plan.h"
#include "wire/msg.h"

namespace fakehost {

class HostSession;
struct LogEntry;

// How the host misbehaves in the key exchange, after it has read the viewer's first frame.
enum class HandshakeFault {
  None,          // answers 'A' with 'B' and 'a' with 'b'
  Silent,        // never answers
  WrongKind,     // answers 'x' instead of 'B'
  OneByte,       // answers a message of one byte
  WrongChannel,  // answers 'B' on channel 1
};

// The answer to "viewerinfo".
struct Consent {
  // The state word of the final "consent": "accepted", "declined", "busy", "timeout", "kicked",
  // "stopped" (or any other word, sent as it is).
  std::string answer = "accepted";
  // Non-empty: first ask with "pin"; a "pin" message with this text gets the answer, any other
  // "pin-bad".
  std::string pin;
  // Above zero: "pending" at once, the answer after this long (on the host's clock).
  base::Duration delay{0};
  // "pending" and then nothing, for ever.
  bool never = false;
  // Given with "accepted" as the session's resume token.
  std::string resume;
  // Sent right after "accepted", in order (for example "hostinfo", "role").
  std::vector<wire::Msg> afterAccept;
};

// Scripted ends of a session, counted in sealed messages received from the viewer (1 = the
// first, usually "viewerinfo"); 0 means never. The first that applies wins.
struct Drops {
  int closeAtMessage = 0;  // the connection is cut (no close frame) once message N has arrived
  int stallAtMessage = 0;  // from message N on the host reads, writes and answers nothing (no pong either)
  int byeAtMessage = 0;    // "bye" with byeText, then a clean WebSocket close
  std::string byeText = "the host ended the session";
};

struct Script {
  HandshakeFault handshake = HandshakeFault::None;
  Consent consent;
  Drops drops;
  // Non-empty: "/stream" is refused with HTTP 403 and this text as the body.
  std::string refuse;
  // Above zero: "/stream" answers the upgrade only after this long (on the host's clock): a slow
  // host, for a viewer that gives up or is stopped while it dials.
  base::Duration upgradeDelay{0};
  // Streamed on the video channel from "accepted" on (video_plan.h); none by default.
  VideoPlan video;
  // Sent as fast as the link takes it from "accepted" on (flood.h); none by default.
  FloodKind flood = FloodKind::None;
};

// What "/healthz" reports.
struct Identity {
  std::string id = "1234567890";
  std::string version = base::build::kVersion;
  std::string platform = "linux";
  int mapped = 0;
  std::vector<std::string> lan;
  std::vector<std::string> ip6;
};

// How "/healthz" answers.
enum class HealthAnswer {
  Normal,    // 200 with the identity as JSON
  NotJSON,   // 200 with a body that is not JSON
  NotFound,  // 404
  Hang,      // reads the request and never answers, until the asker gives up
};

struct Options {
  uint16_t port = 0;  // 0 picks a free port (kept across restart)
  HealthAnswer health = HealthAnswer::Normal;
  // The shared key text of first exchanges (party B's password).
  std::string key = base::build::kBuiltinE2EKey;
  Identity identity;
  Script script;
  // Time stamps and scripted delays; systemClock() when null. The host's own time limits stay
  // in real time, so a scaled clock never starves the key derivation.
  base::Clock* clock = nullptr;
  // When false, traffic is counted but not kept in the log (throughput runs).
  bool logTraffic = true;
  // The folder it shares and how its file side misbehaves (file_options.h); no root: no file
  // side, and file messages go unanswered.
  FileSideOptions files;
  // Port forwards (tunnel_relay.h): off by default, when tunnel messages go unanswered.
  TunnelOptions tunnels;
  // Several viewers on one machine (viewer_roster.h): the list of attached viewers, the messages
  // between them and the hand-over of control. Off by default, when hand-over messages go
  // unanswered and no "viewer-list" is sent.
  bool handover = false;
  // Called on the session's task for every message the viewer sent after the script and the
  // file side handled it; a test or a later behaviour answers through the session.
  std::function<void(HostSession&, const LogEntry&)> onMessage;
  // Called for every log entry as it is added (the program prints them).
  std::function<void(const LogEntry&)> onLog;
};

// Limits of the host's own side.
inline constexpr auto kRequestTimeout = std::chrono::seconds(10);  // the HTTP request must arrive
inline constexpr auto kHostHandshakeTimeout = std::chrono::seconds(15);
inline constexpr size_t kMaxRequestBytes = 16 * 1024;
inline constexpr int64_t kSessionReadLimit = 64 << 20;

}  // namespace fakehost
