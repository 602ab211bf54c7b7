// audioout: plays the remote sound through an external command-line player. The viewer has no
// audio output of its own: Open starts the first of "ffplay", "play" and "sox" found on the
// search path, by its absolute path and with an argument vector (never a shell), and the
// returned Player feeds it signed 16-bit little-endian mono PCM on its standard input.
//
//   auto player = audioout::Open(48000);             // or the error to show the user
//   if (player) (*player)->Write(pcm);               // never blocks; drops when 64 chunks wait
//   ...
//   (*player)->Close();                              // kills and reaps the player
//
// It does not decode, resample or mix anything, and it never looks inside the PCM.
// Threads: Open blocks for the process start only; a Player is used from any thread (see
// exec_player.h for who owns what inside it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace audioout {

// A rate the players cannot play (0 or less, or outside kMinRate..kMaxRate) plays at this rate.
inline constexpr int64_t kDefaultRate = 24000;
// The rates the players take: from telephone sound to the highest studio rate.
inline constexpr int64_t kMinRate = 8000;
inline constexpr int64_t kMaxRate = 192000;
// Chunks a player keeps waiting for its program; more are dropped so the caller never waits.
inline constexpr size_t kQueueChunks = 64;

// No player program could be found ("playing remote sound is not supported on this platform").
extern const base::Error kNotSupported;

// What the user is told to install when no player is found.
#if defined(__APPLE__)
inline constexpr std::string_view kInstallHint = "install one first: brew install sox   (or: brew install ffmpeg)";
#else
inline constexpr std::string_view kInstallHint = "install one first: sudo apt install sox   (or: sudo apt install ffmpeg)";
#endif

class Player {
 public:
  virtual ~Player() = default;
  // Stops the player; always succeeds; a second call does nothing.
  virtual base::Status Close() = 0;
  // Queues a copy of the PCM; returns the player's stored failure once it has one. Never blocks.
  virtual base::Status Write(std::span<const uint8_t> pcm) = 0;
};

// One player program and its arguments for a rate (the program itself not included).
struct candidate {
  std::string_view name;
  std::vector<std::string> (*arguments)(int64_t rate);
};

// The player programs in the order they are tried.
extern const std::array<candidate, 3> candidates;

// The absolute path of `name` in the first entry of `searchPath` (":"-separated) that holds an
// executable regular file of that name; "" when none does. Only absolute entries are looked at:
// an empty or relative entry ("", ".", "bin") would make the program depend on the folder the
// viewer was started in, and is skipped.
std::string lookPath(std::string_view name, std::string_view searchPath);

// The rate a player runs at for the rate the host announced: the rate itself within
// kMinRate..kMaxRate, else kDefaultRate.
int64_t playableRate(int64_t rate);

// Starts the first candidate found on the search path ($PATH, or `searchPath`) at
// playableRate(rate). Later candidates are not tried once one is found, even when it fails to
// start. Errors: "start ffplay: …" (wrapping the cause); no candidate: kNotSupported with the
// names tried and kInstallHint.
base::Result<std::shared_ptr<Player>> Open(int64_t rate);
base::Result<std::shared_ptr<Player>> Open(int64_t rate, std::string_view searchPath);

}  // namespace audioout
