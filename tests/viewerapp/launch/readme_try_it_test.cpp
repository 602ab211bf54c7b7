// The README's lines for trying the viewer by hand, run as a new user runs them: the folder line
// makes the folder to share, the test host program starts with exactly the README's flags (but
// for the port and the folder, which are the test's own so that runs at once never share one),
// and a session with the program's files object and side parts finds the shared folder listed in
// its remote pane and carries bytes through the port forward the README names. Everything is read
// out of README.md, so the README and what it promises cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "support/test_programs.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/side/tunnel_fixture.h"

namespace viewerapp::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSectionStart = "To try the viewer by hand against the test host";
constexpr std::string_view kSectionEnd = "\n## ";
constexpr std::string_view kHostProgram = "zvn-fakehost";

// What the README's try-it section tells a new user to run and to do.
struct tryItLines {
  std::string folderLine;             // the shell line that makes the folder to share
  std::vector<std::string> hostArgs;  // the test host's flags, in order
  std::string viewerLine;             // the line that starts the viewer against the host
  std::string routeSentence;          // the prose naming the port forward to open
  std::string curlLine;               // the line that asks through the port forward
};

// The section's code lines (indented by four), each without its comment; the prose, joined.
tryItLines readTryIt(std::string_view readme, std::string& prose) {
  tryItLines out;
  const size_t start = readme.find(kSectionStart);
  if (start == std::string_view::npos) return out;
  std::string_view section = readme.substr(start);
  section = section.substr(0, section.find(kSectionEnd));
  for (const std::string& raw : base::split(section, "\n")) {
    if (!base::startsWith(raw, "    ")) {
      prose += " " + std::string(base::trimSpace(raw));
      continue;
    }
    const std::string line(base::trimSpace(raw.substr(0, raw.find(" #"))));
    const auto words = base::fields(line);
    if (words.empty()) continue;
    if (words[0] == "mkdir") out.folderLine = line;
    if (words[0] == "curl") out.curlLine = line;
    if (words[0] == "./scripts/run" && base::contains(line, "-connect")) out.viewerLine = line;
    if (words[0].ends_with(kHostProgram)) {
      for (size_t i = 1; i < words.size(); ++i) out.hostArgs.emplace_back(words[i]);
    }
  }
  return out;
}

// The value after `flag` in the host's flags ("" when it is not there).
std::string flagValue(const std::vector<std::string>& args, std::string_view flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
}

void setFlag(std::vector<std::string>& args, std::string_view flag, const std::string& value) {
  const auto at = std::find(args.begin(), args.end(), flag);
  if (at != args.end() && at + 1 != args.end()) *(at + 1) = value;
}

// Everything the connection brings until its far end closes it, at most `limit` in all.
std::string readToEnd(base::net::TcpConn& conn, std::chrono::milliseconds limit) {
  conn.setReadDeadline(base::net::deadlineAfter(limit));
  std::string out;
  std::vector<uint8_t> buffer(4096);
  for (int reads = 0; reads < 10000; ++reads) {
    auto n = conn.read(buffer);
    if (!n) break;
    out.append(buffer.begin(), buffer.begin() + ptrdiff_t(*n));
  }
  return out;
}

class ReadmeTryItTest : public SessionTest {
 protected:
  void TearDown() override {
    endSessions();
    if (host_) {
      (void)host_->kill();
      (void)host_->wait(std::chrono::seconds(10));
    }
  }

  // The host program started with these flags; its port once it says where it listens.
  int startHost(const std::vector<std::string>& args) {
    base::ProcessOptions options;
    options.argv = {ZVN_FAKEHOST_PROGRAM};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdinMode = base::StdinMode::Pipe;  // as in a terminal: typed lines, none yet
    auto started = base::Process::spawn(options);
    EXPECT_TRUE(started) << started.error().text();
    if (!started) return 0;
    host_ = std::move(*started);
    const std::regex listening("listening on ws://127\\.0\\.0\\.1:([0-9]+)/stream");
    std::string output;  // outlives the match, which points into it
    std::smatch match;
    const bool said = eventually([&] {
      output = host_->output();
      return std::regex_search(output, match, listening);
    });
    EXPECT_TRUE(said) << "the host never said where it listens:\n" << host_->output();
    return said ? std::stoi(match[1].str()) : 0;
  }

  std::shared_ptr<App> connectedTo(int port) {
    AppServices with = services();
    with.makeFiles = [this](App& app) {
      return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &testXferSaver()});
    };
    with.makeSide = nullptr;  // the program's own: its tunnels
    auto app = makeApp("127.0.0.1", port, std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    return app;
  }

  fsxLogGate gate_;
  std::unique_ptr<base::Process> host_;
};

TEST_F(ReadmeTryItTest, TheTestHostAsTheReadmeStartsItListsItsFolderAndForwardsAPort) {
  const char* source = std::getenv("ZVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
  auto readme = base::readFile(std::string(source) + "/README.md");
  ASSERT_TRUE(readme) << readme.error().text();
  std::string prose;
  tryItLines lines = readTryIt(*readme, prose);
  ASSERT_FALSE(lines.hostArgs.empty()) << "no line starts the test host";

  // The viewer's line, the port forward and the line that asks through it agree with the host's.
  const std::string hostPort = flagValue(lines.hostArgs, "--port");
  ASSERT_FALSE(hostPort.empty()) << "the host's line names no --port";
  EXPECT_TRUE(base::contains(lines.viewerLine, "-host 127.0.0.1 -port " + hostPort)) << lines.viewerLine;
  std::smatch route;
  ASSERT_TRUE(std::regex_search(prose, route, std::regex("route local port ([0-9]+) to 127\\.0\\.0\\.1:([0-9]+)")))
      << "the README names no port forward to open";
  EXPECT_EQ(route[2].str(), hostPort) << "the forward reaches the host's own port";
  std::smatch curl;
  ASSERT_TRUE(std::regex_search(lines.curlLine, curl, std::regex("^curl http://127\\.0\\.0\\.1:([0-9]+)(/[^ ]*)$")))
      << "no line asks through the forward: " << lines.curlLine;
  EXPECT_EQ(curl[1].str(), route[1].str()) << "the line asks through the forward's local port";

  // The folder line, run in a folder of the test's own in place of the README's.
  const std::string readmeRoot = flagValue(lines.hostArgs, "--files-root");
  ASSERT_FALSE(readmeRoot.empty()) << "the host's line shares no folder (--files-root)";
  ASSERT_FALSE(lines.folderLine.empty()) << "no line makes the folder " << readmeRoot;
  testsupport::TempDir work;
  const std::string share = work.file("share");
  auto made = base::runCapture({"sh", "-c", base::replaceAll(lines.folderLine, readmeRoot, share)}, std::chrono::seconds(20));
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(made->status.success()) << lines.folderLine << ": " << made->output;
  std::vector<std::string> shared;
  for (const auto& entry : fs::directory_iterator(share)) shared.push_back(entry.path().filename().string());
  std::sort(shared.begin(), shared.end());
  ASSERT_FALSE(shared.empty()) << "the folder line leaves the folder empty: nothing to see in the Files tab";

  std::vector<std::string> args = lines.hostArgs;
  setFlag(args, "--files-root", share);
  setFlag(args, "--port", "0");
  const int port = startHost(args);
  ASSERT_GT(port, 0);
  auto app = connectedTo(port);
  ASSERT_EQ(app->state(), kStateConnected);

  // The remote pane's first listing, asked for on acceptance, is the shared folder as "/".
  remotePane pane;
  EXPECT_TRUE(eventually([&] {
    pane = app->files().view().remote;
    std::vector<std::string> names;
    for (const auto& entry : pane.entries) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return !pane.pending && pane.path == "/" && names == shared;
  })) << "the remote pane shows \"" << pane.path << "\" with " << pane.entries.size() << " entries, note \""
      << pane.note << "\"\n" << host_->output();

  // The forward, to the host's own port as the host sees it, carries the question and its answer.
  const int local = tunnel_testing::freePort();
  ASSERT_TRUE(app->addTunnel(local, "127.0.0.1:" + std::to_string(port)));
  auto conn = tunnel_testing::dialLocal(local);
  ASSERT_TRUE(conn);
  const std::string question = "GET " + curl[2].str() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(conn->writeAll(std::string_view(question)));
  const std::string answer = readToEnd(*conn, std::chrono::milliseconds(10000));
  EXPECT_TRUE(base::startsWith(answer, "HTTP/1.1 200 ")) << answer << "\n" << host_->output();
  EXPECT_TRUE(base::contains(answer, "\"port\":" + std::to_string(port))) << answer;
}

}  // namespace
}  // namespace viewerapp::testing_support
