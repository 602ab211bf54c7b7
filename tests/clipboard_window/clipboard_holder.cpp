// A program that puts a picture on the clipboard through the process's pasteboard, as the viewer
// does with a host's picture, says "held", and ends as asked: "exit" returns from main, "killed"
// is killed outright, as a crash ends a program. The clipboard tests look at what stays behind.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/pasteboard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s exit|killed\n", argv[0]);
    return 2;
  }
  auto held = platform::processPasteboard().setPNG(std::string("\x89PNG\r\n\x1a\nheld", 12));
  if (!held) {
    std::fprintf(stderr, "%s\n", held.error().text().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  if (std::string_view(argv[1]) == "killed") std::raise(SIGKILL);
  return 0;
}
