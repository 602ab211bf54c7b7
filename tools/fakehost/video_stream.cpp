/*
 * Paces one picture loop on its own thread: a bad plan or a source that cannot be set up ends it
 * before the first picture, and a stop request ends it without a note.
 */
#include "fakehost/video_stream.h"

#include "base/format.h"
#include "fakehost/video_source.h"

namespace fakehost {

VideoStream::VideoStream(VideoPlan plan, base::Clock& clock, Send send, Note note)
    : plan_(plan), clock_(clock), send_(std::move(send)), note_(std::move(note)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

VideoStream::~VideoStream() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void VideoStream::run(std::stop_token stop) {
  if (auto checked = checkPlan(plan_); !checked) {
    note_("video stopped", checked.error().text());
    return;
  }
  VideoSource source(plan_);
  if (!source.ok()) {
    note_("video stopped", "the encoder could not be set up");
    return;
  }
  note_("video started", describe(plan_));
  const auto interval = pictureInterval(plan_);
  const base::SteadyTime start = clock_.now();
  for (int n = 0; plan_.pictures == 0 || n < plan_.pictures; ++n) {
    // Due times are counted from start, so a slow send does not shift the later pictures: at a 40
    // ms interval picture 3 is due at 120 ms. Picture 0 goes out without a wait.
    if (n > 0 && !clock_.sleepUntil(start + n * interval, stop)) return;
    if (stop.stop_requested()) return;
    size_t bytes = 0;
    const auto payloads = source.next();
    for (const auto& payload : payloads) {
      if (auto sent = send_(payload); !sent) {
        note_("video stopped", sent.error().text());
        return;
      }
      bytes += payload.size();
    }
    note_("video picture", base::format("%d: %d payloads, %d bytes", n, payloads.size(), bytes));
  }
  note_("video done", base::format("%d pictures", plan_.pictures));
}

}  // namespace fakehost
