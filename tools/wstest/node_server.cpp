/*
 * Runs a Node.js script as a child process and learns its port from what it prints. start() polls
 * the captured output for a complete "listening" line; url() then uses that port, and
 * waitForOutput() searches the same output. nodeWsMissing() probes node with the same NODE_PATH,
 * so tests can find out beforehand whether the module loads.
 */
#include "wstest/node_server.h"

#include <cstdlib>
#include <thread>

#include "base/text.h"

namespace wstest {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 15s;
constexpr auto kPollInterval = 10ms;

std::string scriptPath() { return std::string(ZVN_WSTEST_DIR) + "/node_ws_server.js"; }

// Debian installs node modules under /usr/share/nodejs, which node does not search by itself.
std::string nodePath() {
  const char* current = std::getenv("NODE_PATH");
  std::string path = "/usr/share/nodejs";
  // Existing entries go first and win: "/opt/mods" becomes "/opt/mods:/usr/share/nodejs". An empty
  // variable counts as unset.
  if (current != nullptr && *current != '\0') path = std::string(current) + ":" + path;
  return "NODE_PATH=" + path;
}

}  // namespace

std::optional<std::string> nodeWsMissing() {
  base::ProcessOptions options;
  options.argv = {"node", "-e", "require('ws')"};
  options.extraEnvironment = {nodePath()};
  auto process = base::Process::spawn(options);
  if (!process) return "node is not installed (" + process.error().text() + ")";
  auto status = (*process)->wait(kStartLimit);
  if (!status) return "node did not answer: " + status.error().text();
  if (!status->success()) return "node cannot load its ws module (install node-ws): " + (*process)->output();
  return std::nullopt;
}

base::Result<std::unique_ptr<NodeWsServer>> NodeWsServer::start(const std::string& certFile,
                                                                const std::string& keyFile) {
  base::ProcessOptions options;
  options.argv = {"node", scriptPath()};
  // certFile alone decides on TLS, so a certificate needs its key given with it.
  const bool tls = !certFile.empty();
  if (tls) options.argv.insert(options.argv.end(), {"--tls", certFile, keyFile});
  options.extraEnvironment = {nodePath()};
  ZVN_TRY(auto process, base::Process::spawn(options));
  // The object takes the process before polling begins, so each failing return below kills and
  // reaps the child through the destructor.
  std::unique_ptr<NodeWsServer> server(new NodeWsServer(std::move(process), tls));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string output = server->process_->output();
    // The newline is required because output can be caught in mid-line: "listening 80" may be the
    // start of "listening 8080".
    if (const size_t at = output.find("listening "); at != std::string::npos && output.find('\n', at) != std::string::npos) {
      // 10 is the length of "listening ". For "listening 8080" at offset 0 the newline is at 14,
      // so 14 - 0 - 10 = 4 characters are parsed.
      const auto port = base::parseInt(base::trimSpace(output.substr(at + 10, output.find('\n', at) - at - 10)));
      if (!port || *port <= 0 || *port > 65535) return base::fail(base::Error("node server: bad port in " + output));
      server->port_ = static_cast<uint16_t>(*port);
      return server;
    }
    // Doubles as the pause between polls; a result means the child has exited and will not print a
    // port any more.
    if (auto ended = server->process_->wait(kPollInterval); ended) {
      return base::fail(base::Error("node server ended: " + server->process_->output()));
    }
  }
  return base::fail(base::Error("node server did not start: " + server->process_->output()));
}

NodeWsServer::~NodeWsServer() {
  (void)process_->kill();
  (void)process_->wait(kStartLimit);
}

std::string NodeWsServer::url(std::string_view path) const {
  return std::string(tls_ ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port_) + std::string(path);
}

bool NodeWsServer::waitForOutput(std::string_view text, base::Duration limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looks before checking the clock, so even a zero limit gets one look. Text printed before the
    // call matches too.
    if (base::contains(process_->output(), text)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace wstest
