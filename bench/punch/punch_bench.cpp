// The many-socket punch on loopback.
//
// Spray: 24 sockets × 90 candidates every 80 ms for -seconds (10 by default), the rate of a real
// birthday punch (about 27,000 packets a second): the CPU of the spraying process, the packets a
// second the candidates took in, and the receive-buffer drops the kernel counted meanwhile
// (RcvbufErrors of /proc/net/snmp, for the whole network namespace). The candidates are 90
// sockets on 127.0.0.3 in a child process that only counts, so its reading is not in our CPU.
//
// Settle: time for PunchBirthday with 24 sockets to agree with punchpeer's birthday end (4
// sockets), with the peer's nonce above and below ours, beside a single-socket Punch against a
// punchpeer that probes first, on the same loopback path; the median of -runs runs each.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/flags.h"
#include "punch/birthday.h"
#include "punch/punch.h"
#include "punchpeer/birthday_peer.h"
#include "punchpeer/punch_peer.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kSockets = 24;
constexpr size_t kCandidates = 90;

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// RcvbufErrors of the "Udp:" lines of /proc/net/snmp; -1 when unreadable.
long long receiveBufferErrors() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values, line;
  while (std::getline(snmp, line)) {
    if (line.rfind("Udp:", 0) != 0) continue;
    if (header.empty()) {
      header = line;
      continue;
    }
    values = line;
    break;
  }
  std::istringstream names(header), numbers(values);
  std::string name, number;
  while (names >> name && numbers >> number)
    if (name == "RcvbufErrors") return std::stoll(number);
  return -1;
}

std::shared_ptr<UdpSocket> bindOn(const char* ip) {
  auto socket = UdpSocket::bind(Address::parseIp(ip).value());
  if (!socket) {
    std::fprintf(stderr, "bench: %s\n", socket.error().text().c_str());
    std::exit(1);
  }
  return std::shared_ptr<UdpSocket>(std::move(*socket));
}

// The child: 90 counting sockets. Writes their ports, counts until its input closes, writes the count.
[[noreturn]] void countingSinks(int toParent, int fromParent) {
  std::vector<std::shared_ptr<UdpSocket>> sinks;
  for (size_t i = 0; i < kCandidates; ++i) sinks.push_back(bindOn("127.0.0.3"));
  std::string ports;
  for (const auto& sink : sinks) ports += std::to_string(sink->localAddress().port()) + "\n";
  (void)!write(toParent, ports.data(), ports.size());
  std::atomic<unsigned long long> received{0};
  std::vector<std::jthread> readers;
  for (auto& sink : sinks)
    readers.emplace_back([&received, sink] {
      std::vector<uint8_t> buffer(512);
      while (sink->recvFrom(buffer)) received.fetch_add(1, std::memory_order_relaxed);
    });
  char byte = 0;
  (void)!read(fromParent, &byte, 1);  // end of input: the spray is over
  for (auto& sink : sinks) (void)sink->close();
  readers.clear();
  const std::string count = std::to_string(received.load());
  (void)!write(toParent, count.data(), count.size());
  _exit(0);
}

void spray(int seconds) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    countingSinks(up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  std::string ports;
  char chunk[4096];
  while (std::count(ports.begin(), ports.end(), '\n') < static_cast<long>(kCandidates)) {
    const ssize_t got = read(up[0], chunk, sizeof chunk);
    if (got <= 0) return;
    ports.append(chunk, static_cast<size_t>(got));
  }
  std::vector<Address> candidates;
  std::istringstream lines(ports);
  for (std::string port; std::getline(lines, port);)
    candidates.push_back(Address::parseIp("127.0.0.3", static_cast<uint16_t>(std::stoi(port))).value());
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  for (size_t i = 0; i < kSockets; ++i) sockets.push_back(bindOn("127.0.0.2"));

  const long long dropsBefore = receiveBufferErrors();
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  auto result = punch::PunchBirthday(sockets, candidates, std::chrono::seconds(seconds), {.quiet = [](std::string_view) {}});
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const long long dropsAfter = receiveBufferErrors();
  close(down[1]);
  std::string count;
  for (ssize_t got; (got = read(up[0], chunk, sizeof chunk)) > 0;) count.append(chunk, static_cast<size_t>(got));
  waitpid(child, nullptr, 0);
  const double packets = count.empty() ? 0 : std::stod(count);
  std::printf("spray %zu sockets x %zu candidates every 80 ms for %.1f s (%s)\n", kSockets, kCandidates, wall,
              result ? "unexpected pair" : "no pair, as expected");
  std::printf("  sender CPU %.1f %% of one core, %.0f packets/s received (goal about 27000), %lld receive-buffer drops\n",
              100 * cpu / wall, packets / wall, dropsBefore < 0 ? -1 : dropsAfter - dropsBefore);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void settle(int runs) {
  for (const bool peerHigher : {true, false}) {
    std::vector<double> times;
    std::string reason;
    for (int run = 0; run < runs; ++run) {
      std::vector<std::shared_ptr<UdpSocket>> sockets;
      std::vector<Address> ours;
      for (size_t i = 0; i < kSockets; ++i) {
        sockets.push_back(bindOn("127.0.0.2"));
        ours.push_back(sockets.back()->localAddress());
      }
      auto peer = punchpeer::BirthdayPeer::open({.sockets = 4});
      if (!peer) return;
      constexpr uint64_t ourNonce = 1ull << 62;
      auto theirs = std::async(std::launch::async, [&] {
        return (*peer)->run({.candidates = ours, .nonce = peerHigher ? ourNonce + 1 : ourNonce - 1, .timeout = 10s});
      });
      punch::Options options;
      options.quiet = [](std::string_view) {};
      options.random = [](size_t) -> base::Result<std::string> {
        std::string bytes;
        for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(ourNonce >> shift & 0xff));
        return bytes;
      };
      const auto start = Clock::now();
      auto pair = punch::PunchBirthday(sockets, (*peer)->addresses(), 10s, options);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      reason = theirs.get().reason;
      if (!pair) std::printf("  run %d failed: %s\n", run, pair.error().text().c_str());
    }
    std::printf("birthday 24 sockets vs punchpeer (peer nonce %s, peer settled by=%s): median %.1f ms over %d runs\n",
                peerHigher ? "higher" : "lower", reason.c_str(), median(times), runs);
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    auto socket = bindOn("127.0.0.2");
    auto peer = punchpeer::PunchPeer::start({});
    if (!peer) return;
    (*peer)->sprayFirst({socket->localAddress()});
    const auto start = Clock::now();
    auto path = punch::Punch(*socket, (*peer)->address(), 8s);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!path) std::printf("  run %d failed: %s\n", run, path.error().text().c_str());
  }
  std::printf("single-socket Punch vs punchpeer on the same path: median %.1f ms over %d runs\n", median(times), runs);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  int runs = 5;
  base::FlagSet flags("zvn_bench_punch");
  flags.intFlag("seconds", &seconds, "length of the spray");
  flags.intFlag("runs", &runs, "runs per settling figure");
  const auto outcome = flags.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  if (seconds < 1 || runs < 1) {
    std::fprintf(stderr, "zvn_bench_punch: -seconds and -runs must be positive\n");
    return 2;
  }
  spray(seconds);  // first: it forks, which wants a process of one thread
  settle(runs);
  return 0;
}
