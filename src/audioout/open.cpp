/*
 * Turns a sample rate into a running player process: the rate is made playable, the candidate
 * table is walked in order, and the first program found is spawned with the arguments its row
 * builds. The one-argument Open only supplies the search path. Each row must describe the same raw
 * sample format, since the PCM is written unchanged whichever program runs.
 */
#include <cstdlib>

#include "audioout/audioout.h"
#include "audioout/exec_player.h"
#include "base/format.h"
#include "platform/find_program.h"

namespace audioout {

const base::Error kNotSupported("playing remote sound is not supported on this platform");

namespace {

std::vector<std::string> ffplayArguments(int64_t rate) {
  // The format options stand before "-i" because ffplay applies them to the input that follows;
  // "-" is standard input.
  return {"-hide_banner", "-loglevel", "error", "-nodisp", "-autoexit", "-f", "s16le",
          "-ar", std::to_string(rate), "-ac", "1", "-i", "-"};
}

std::vector<std::string> playArguments(int64_t rate) {
  // Raw data has no header, so rate, encoding, width and channels must be spelled out before the
  // "-" they describe.
  return {"-q", "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c", "1", "-"};
}

// sox names its output: "-d" is the default sound device ("play" is sox with that built in).
std::vector<std::string> soxArguments(int64_t rate) {
  std::vector<std::string> arguments = playArguments(rate);
  // Goes last, since sox takes the final file argument as its output.
  arguments.push_back("-d");
  return arguments;
}

}  // namespace

// The error at the end of Open names these entries by index, so a changed count needs that message
// changed too.
const std::array<candidate, 3> candidates{{
    {"ffplay", ffplayArguments},
    {"play", playArguments},
    {"sox", soxArguments},
}};

std::string lookPath(std::string_view name, std::string_view searchPath) {
  return platform::findProgram(name, searchPath);
}

base::Result<std::shared_ptr<Player>> Open(int64_t rate) {
  const char* searchPath = std::getenv("PATH");
  // A string_view must not be built from a null pointer, so an unset PATH becomes an empty one.
  return Open(rate, searchPath != nullptr ? searchPath : "");
}

// Out-of-range rates are replaced, not clamped: 4000 gives 24000, while 8000 and 192000 stay.
int64_t playableRate(int64_t rate) { return rate >= kMinRate && rate <= kMaxRate ? rate : kDefaultRate; }

base::Result<std::shared_ptr<Player>> Open(int64_t rate, std::string_view searchPath) {
  rate = playableRate(rate);
  for (const candidate& player : candidates) {
    const std::string path = lookPath(player.name, searchPath);
    if (path.empty()) continue;
    base::ProcessOptions options;
    options.argv.push_back(path);
    for (std::string& argument : player.arguments(rate)) options.argv.push_back(std::move(argument));
    options.stdinMode = base::StdinMode::Pipe;
    options.output = base::OutputMode::Null;
    auto started = base::Process::spawn(std::move(options));
    // The pipe is made by the same call; either failure reads "start <name>: …".
    if (!started) return base::fail(base::errorf("start %s: %w", player.name, started.error()));
    // The execPlayer takes over the process and starts its pump thread during construction.
    return std::shared_ptr<Player>(std::make_shared<execPlayer>(std::move(*started)));
  }
  return base::fail(base::errorf("%w — no audio player found (tried %s, %s, %s); %s", kNotSupported,
                                 candidates[0].name, candidates[1].name, candidates[2].name, kInstallHint));
}

}  // namespace audioout
