// VideoStream: one running picture stream of a session. A thread of its own takes the payloads
// of each picture from a VideoSource and sends them at the plan's rate on the host's clock; it
// ends after the plan's last picture, when a send fails, or when the stream is destroyed.
//
//   VideoStream stream(plan, clock, [&](auto payload) { return session.sendVideo(payload); },
//                      [&](auto event, auto detail) { session.note(event, detail); });
//
// The events it reports: "video started" (the plan), "video picture" (its number, the payloads
// and bytes it took), "video done" (the count) and "video stopped" (why). The send and note
// functions run on the stream's thread. Destroying the stream stops and joins that thread; the
// functions must stay valid until then.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/result.h"
#include "fakehost/video_plan.h"

namespace fakehost {

class VideoStream {
 public:
  using Send = std::function<base::Status(std::span<const uint8_t> payload)>;
  using Note = std::function<void(std::string event, std::string detail)>;

  VideoStream(VideoPlan plan, base::Clock& clock, Send send, Note note);
  ~VideoStream();
  VideoStream(const VideoStream&) = delete;
  VideoStream& operator=(const VideoStream&) = delete;

 private:
  void run(std::stop_token stop);

  const VideoPlan plan_;
  base::Clock& clock_;
  const Send send_;
  const Note note_;
  std::jthread thread_;  // last: started once everything above is set
};

}  // namespace fakehost
