// zvn-fakelocalhost: the local host program's HTTP JSON API on 127.0.0.1, for trying the viewer's
// home by hand.  zvn-fakelocalhost --port 9150
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fakelocalhost/fake_local_host.h"

// Exits with 2 for bad arguments, 1 when the server cannot start, and 0 after a signal or --help.
int main(int argc, char** argv) {
  long long port = 9150;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--port" || arg == "-port") && i + 1 < argc) {
      const auto parsed = base::parseInt(argv[++i]);
      if (!parsed || *parsed < 0 || *parsed > 65535) {
        std::fprintf(stderr, "zvn-fakelocalhost: bad port %s\n", argv[i]);
        return 2;
      }
      port = *parsed;
    } else {
      std::fprintf(stderr, "usage: zvn-fakelocalhost [--port P]\n");
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }
  sigset_t waitFor;
  sigemptyset(&waitFor);
  sigaddset(&waitFor, SIGTERM);
  sigaddset(&waitFor, SIGINT);
  // Blocked before start() so that threads created there inherit the mask; otherwise a signal
  // could reach one of them and end the process by its default action, past sigwait.
  pthread_sigmask(SIG_BLOCK, &waitFor, nullptr);

  auto host = fakelocalhost::FakeLocalHost::start(static_cast<uint16_t>(port));
  if (!host) {
    std::fprintf(stderr, "zvn-fakelocalhost: %s\n", host.error().text().c_str());
    return 1;
  }
  std::printf("zvn-fakelocalhost: listening on %s\n", host.value()->baseURL().c_str());
  // Stdout to a pipe or file is buffered in full, so without this the line would stay unseen while
  // sigwait blocks.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&waitFor, &signal);
  return 0;
}
