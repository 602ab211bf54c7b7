// zvn-fakehostprogram: stands in for the host program that the viewer's supervisor finds and starts.
//
// It writes what it was started with to the file named by ZVN_FAKE_HOST_RECORD (a JSON object:
// "argv", "env" in order, "pid", "cwd", and "stdioNull", whether each of standard input, output
// and error is the null device), then, by ZVN_FAKE_HOST_MODE:
//   "exit" (or unset)  exits with ZVN_FAKE_HOST_EXIT_CODE (default 0);
//   "serve"            answers the local host API on 127.0.0.1:ZVN_FAKE_HOST_PORT until SIGTERM or
//                      SIGINT, or at most ZVN_FAKE_HOST_LIFETIME_MS (default 20000), so that a
//                      test that fails never leaves it running for long.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "fakelocalhost/fake_local_host.h"

extern char** environ;

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool isNullDevice(int fd) {
  struct stat info {}, null {};
  if (::fstat(fd, &info) != 0 || ::stat("/dev/null", &null) != 0) return false;
  return S_ISCHR(info.st_mode) && info.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t waitFor;
  sigemptyset(&waitFor);
  sigaddset(&waitFor, SIGTERM);
  sigaddset(&waitFor, SIGINT);
  pthread_sigmask(SIG_BLOCK, &waitFor, nullptr);  // before any thread starts

  base::Json record;
  record["argv"] = base::Json::array();
  for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
  record["env"] = base::Json::array();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) record["env"].push_back(*entry);
  record["pid"] = static_cast<int64_t>(::getpid());
  char cwd[4096] = {};
  record["cwd"] = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
  record["stdioNull"] = base::Json::array({isNullDevice(0), isNullDevice(1), isNullDevice(2)});

  const std::string recordPath = env("ZVN_FAKE_HOST_RECORD");
  if (!recordPath.empty()) (void)base::writeFileAtomic(recordPath, record.dump());

  if (env("ZVN_FAKE_HOST_MODE") != "serve") {
    const auto code = base::parseInt(env("ZVN_FAKE_HOST_EXIT_CODE"));
    return code ? static_cast<int>(*code) : 0;
  }
  const auto port = base::parseInt(env("ZVN_FAKE_HOST_PORT"));
  if (!port || *port < 0 || *port > 65535) return 3;
  auto host = fakelocalhost::FakeLocalHost::start(static_cast<uint16_t>(*port));
  if (!host) return 4;
  const auto lifetime = base::parseInt(env("ZVN_FAKE_HOST_LIFETIME_MS"));
  const long long ms = lifetime && *lifetime > 0 ? *lifetime : 20000;
  timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  (void)sigtimedwait(&waitFor, nullptr, &limit);
  return 0;
}
