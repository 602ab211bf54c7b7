// zvn-fakehostprogram: stands in for the host program that the viewer's supervisor finds and starts.
//
// It writes what it was started with to the file named by ZVN_FAKE_HOST_RECORD (a JSON object:
// "argv", "env" in order, "pid", "cwd", and "stdioNull", whether each of standard input, output
// and error is the null device), then, by ZVN_FAKE_HOST_MODE:
//   "exit" (or unset)  exits with ZVN_FAKE_HOST_EXIT_CODE (default 0);
//   "serve"            answers the local host API on 127.0.0.1:ZVN_FAKE_HOST_PORT until SIGTERM or
//                      SIGINT, or at most ZVN_FAKE_HOST_LIFETIME_MS (default 20000), so that a
//                      test that fails never leaves it running for long.
// While serving:
//   ZVN_FAKE_HOST_SEED         a JSON file holding one object of resource documents by path
//                              ({"/api/status": {...}, "/api/chat": {...}}) that replace the
//                              default model's before the first request is answered;
//   ZVN_FAKE_HOST_REQUEST_LOG  a file rewritten whenever a request arrived, one JSON object per
//                              line ("method", "path", "body"), oldest first.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// How often the request log is brought up to date while serving.
constexpr std::chrono::milliseconds kLogInterval{50};
// The largest seed file read.
constexpr size_t kSeedBytes = 4 << 20;

// Puts each resource of the seed file in place; false (with a line on standard error) when the
// file is missing, is no JSON object, or names a path the model does not serve.
bool applySeed(fakelocalhost::FakeLocalHost& host, const std::string& path) {
  auto text = base::readFile(path, kSeedBytes);
  if (!text) {
    std::fprintf(stderr, "seed: %s\n", text.error().text().c_str());
    return false;
  }
  auto seed = base::parseJson(*text, kSeedBytes);
  if (!seed || !seed->is_object()) {
    std::fprintf(stderr, "seed: %s is not a JSON object\n", path.c_str());
    return false;
  }
  for (const auto& [resource, document] : seed->items()) {
    bool known = false;
    for (const char* served : fakelocalhost::kResourcePaths) known = known || resource == served;
    if (!known) {
      std::fprintf(stderr, "seed: %s is no resource of the model\n", resource.c_str());
      return false;
    }
    host.setResource(resource, document);
  }
  return true;
}

// Rewrites the log when more requests than `logged` arrived; returns how many it holds.
size_t writeRequestLog(const fakelocalhost::FakeLocalHost& host, const std::string& path, size_t logged) {
  const std::vector<fakelocalhost::RecordedRequest> requests = host.requests();
  if (requests.size() == logged) return logged;
  std::string lines;
  for (const auto& r : requests) {
    base::Json line = base::Json::object();
    line["method"] = r.method;
    line["path"] = r.path;
    line["body"] = r.body;
    lines += line.dump(-1, ' ', false, base::Json::error_handler_t::replace) + "\n";
  }
  if (!base::writeFileAtomic(path, lines)) return logged;
  return requests.size();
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
  if (const std::string seed = env("ZVN_FAKE_HOST_SEED"); !seed.empty() && !applySeed(**host, seed)) return 5;
  const auto lifetime = base::parseInt(env("ZVN_FAKE_HOST_LIFETIME_MS"));
  const long long ms = lifetime && *lifetime > 0 ? *lifetime : 20000;
  const std::string logPath = env("ZVN_FAKE_HOST_REQUEST_LOG");
  // Waits for a signal in short steps, so that the request log follows the requests closely.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  size_t logged = 0;
  while (std::chrono::steady_clock::now() < end) {
    timespec step{0, static_cast<long>(kLogInterval.count()) * 1000000L};
    if (sigtimedwait(&waitFor, nullptr, &step) > 0) break;
    if (!logPath.empty()) logged = writeRequestLog(**host, logPath, logged);
  }
  if (!logPath.empty()) (void)writeRequestLog(**host, logPath, logged);
  return 0;
}
