// NodeWsServer: runs node_ws_server.js (Debian's node-ws, an implementation that is not ours)
// as a child process on loopback, for interop tests.
//
//   if (auto missing = wstest::nodeWsMissing()) GTEST_SKIP() << *missing;
//   auto server = wstest::NodeWsServer::start();
//   ws::Dialer{}.Dial((*server)->url());
//   (*server)->waitForOutput("closed 1000");
//
// Threads: any; the child's output is captured by base::Process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"

namespace wstest {

// Why node or its ws module cannot run here, or nothing when both can.
std::optional<std::string> nodeWsMissing();

class NodeWsServer {
 public:
  // With a certificate and key the server speaks TLS ("wss").
  static base::Result<std::unique_ptr<NodeWsServer>> start(const std::string& certFile = {},
                                                           const std::string& keyFile = {});
  ~NodeWsServer();

  std::string url(std::string_view path = "/") const;
  // Waits (bounded) until the server's output holds `text`.
  bool waitForOutput(std::string_view text, base::Duration limit = std::chrono::seconds(10)) const;
  std::string output() const { return process_->output(); }

 private:
  NodeWsServer(std::unique_ptr<base::Process> process, bool tls) : process_(std::move(process)), tls_(tls) {}

  std::unique_ptr<base::Process> process_;
  bool tls_;
  uint16_t port_ = 0;
};

}  // namespace wstest
