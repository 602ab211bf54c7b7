// The video plan on zvn-fakehost's command line and on its standard input (by default the test
// pattern streams as JPEG; --video none asks for a host without a picture):
//   --video jpeg|h264|none  --video-size 640x360  --video-fps 10  --video-pictures 0
//   --video-tile 64  --video-quality 100
//   video jpeg|h264|stop [<width>x<height>] [<fps>]     (a command for every live session)
// Used once at start-up and on the program's input thread.
#pragma once

#include <string>
#include <string_view>

#include "base/flags.h"
#include "base/result.h"
#include "fakehost/fake_host.h"
#include "fakehost/video_plan.h"

namespace fakehost {

struct VideoFlags {
  std::string codec = "jpeg";
  std::string size = "640x360";
  int fps = 10;
  int pictures = 0;
  int tile = 64;
  int quality = 100;
};

void addVideoFlags(base::FlagSet& flags, VideoFlags& values);
base::Result<VideoPlan> videoPlanFrom(const VideoFlags& values);

// "<width>x<height>" with both sides in 1..kMaxVideoSide.
base::Status parseVideoSize(std::string_view text, VideoPlan& plan);

// Runs the "video" command's arguments on every live session; the line to print.
std::string runVideoCommand(FakeHost& host, std::string_view arguments);

}  // namespace fakehost
