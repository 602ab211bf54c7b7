// zvn-fakeportal: the portal account service on 127.0.0.1 over HTTPS, for trying the viewer's
// account row by hand. It writes its certificate authority into the folder given and prints the
// endpoint and that file. Logins succeed with any e-mail and password.
//   zvn-fakeportal --dir /tmp/portal
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fakeportal/fake_portal.h"

int main(int argc, char** argv) {
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--dir" || arg == "-dir") && i + 1 < argc) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zvn-fakeportal --dir FOLDER\n");
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: zvn-fakeportal --dir FOLDER\n");
    return 2;
  }
  sigset_t waitFor;
  sigemptyset(&waitFor);
  sigaddset(&waitFor, SIGTERM);
  sigaddset(&waitFor, SIGINT);
  pthread_sigmask(SIG_BLOCK, &waitFor, nullptr);

  auto portal = fakeportal::FakePortal::start(folder);
  if (!portal) {
    std::fprintf(stderr, "zvn-fakeportal: %s\n", portal.error().text().c_str());
    return 1;
  }
  std::printf("zvn-fakeportal: serving %s (CA file %s)\n", portal.value()->endpoint().c_str(),
              portal.value()->pki().caFile.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&waitFor, &signal);
  return 0;
}
