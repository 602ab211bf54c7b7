/*
 * Turns text into a checked VideoPlan, either from the start-up flags or from a typed command, and
 * starts the latter on the live sessions. Both ways use parseCodec, parseVideoSize and checkPlan,
 * so they accept the same sizes and rates. The command begins from VideoPlan's own defaults, so a
 * tile side or quality given by flag does not carry over to it.
 */
#include "fakehost/video_flags.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace fakehost {

// The flags keep pointers into values, which must therefore outlive the parsing.
void addVideoFlags(base::FlagSet& flags, VideoFlags& values) {
  flags.stringFlag("video", &values.codec,
                   "after \"accepted\": stream the test pattern as jpeg (the default) or h264; none: no video");
  flags.stringFlag("video-size", &values.size, "picture size of the stream, <width>x<height>");
  flags.intFlag("video-fps", &values.fps, "pictures per second of the stream");
  flags.intFlag("video-pictures", &values.pictures, "pictures to stream (0: until the session ends)");
  flags.intFlag("video-tile", &values.tile, "JPEG tile side in pixels");
  flags.intFlag("video-quality", &values.quality, "JPEG quality (100 keeps the pattern bit for bit)");
}

base::Status parseVideoSize(std::string_view text, VideoPlan& plan) {
  const auto sides = base::split(text, "x");
  // Both stay empty unless there are exactly two parts, so "640" and "1x2x3" fail the test below
  // like a bad number.
  std::optional<long long> width, height;
  if (sides.size() == 2) {
    width = base::parseInt(sides[0]);
    height = base::parseInt(sides[1]);
  }
  // The range is tested before narrowing: 4294967936 is refused here, where a cast to 32 bits
  // would make it 640. On failure plan is left untouched.
  if (!width || !height || *width < 1 || *width > kMaxVideoSide || *height < 1 || *height > kMaxVideoSide)
    return base::fail(
        base::errorf("fakehost: video size %q is not <width>x<height> within 1..%d", text, kMaxVideoSide));
  plan.width = static_cast<int32_t>(*width);
  plan.height = static_cast<int32_t>(*height);
  return base::ok();
}

base::Result<VideoPlan> videoPlanFrom(const VideoFlags& values) {
  VideoPlan plan;
  ZVN_TRY(plan.codec, parseCodec(values.codec));
  ZVN_TRY_VOID(parseVideoSize(values.size, plan));
  plan.fps = values.fps;
  plan.pictures = values.pictures;
  plan.tile = values.tile;
  plan.quality = values.quality;
  // The numbers copied above are unchecked until here. With codec none this passes at once, though
  // the size text must still have parsed.
  ZVN_TRY_VOID(checkPlan(plan));
  return plan;
}

std::string runVideoCommand(FakeHost& host, std::string_view arguments) {
  std::vector<std::string> words;
  for (auto& word : base::split(base::trimSpace(arguments), " ")) {
    // Repeated spaces split into empty words, which would otherwise shift the size and rate out of
    // place.
    if (!word.empty()) words.push_back(std::move(word));
  }
  VideoPlan plan;
  // With no words the empty text is an unknown codec, so a bare command answers with that error.
  auto codec = parseCodec(words.empty() ? std::string_view() : std::string_view(words[0]));
  if (!codec) return codec.error().text();
  plan.codec = *codec;
  if (words.size() > 1) {
    if (auto sized = parseVideoSize(words[1], plan); !sized) return sized.error().text();
  }
  // A rate that is not a number becomes 0, which checkPlan refuses for a running codec. The clamp
  // only keeps the cast within int; 500 passes it and is refused by checkPlan as well.
  if (words.size() > 2) plan.fps = static_cast<int>(std::clamp(base::parseInt(words[2]).value_or(0), 0LL, 1000LL));
  if (auto checked = checkPlan(plan); !checked) return checked.error().text();
  const auto sessions = host.liveSessions();
  for (const auto& session : sessions) session->startVideo(plan);
  return base::format("video %s: %d session(s)", describe(plan), sessions.size());
}

}  // namespace fakehost
