// A crowd of local applications for the tunnel tests: many loopback connections to one local
// port, each a bare descriptor (one per connection, so the crowd's own cost is known exactly),
// and what this process spends meanwhile (threads and descriptors).
//
//   LocalCrowd crowd;
//   ASSERT_EQ(crowd.open(port, 2000), 2000u);
//   crowd.writeEach([](size_t i) { return "app " + std::to_string(i); });
//   EXPECT_TRUE(eventually([&] { return crowd.countEnded() == 2000 - 256; }));
//
// Thread: the test's, except that a pump (startPumping) writes to every connection on a thread of
// its own until stopPumping or the destructor.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace viewerapp::tunnel_testing {

// Threads of this process now.
inline size_t runningThreads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class LocalCrowd {
 public:
  LocalCrowd() = default;
  ~LocalCrowd() {
    stopPumping();
    for (const Member& member : members_) ::close(member.fd);
  }
  LocalCrowd(const LocalCrowd&) = delete;
  LocalCrowd& operator=(const LocalCrowd&) = delete;

  // Connects `count` more applications to 127.0.0.1:port, one after another, each within 5 s;
  // stops at the first that fails. How many connected.
  size_t open(int port, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return i;
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(uint16_t(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return i;
      }
      pollfd ready{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      if (::poll(&ready, 1, 5000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return i;
      }
      members_.push_back({fd, false, {}});
    }
    return count;
  }

  size_t size() const { return members_.size(); }

  // Writes each member's text to it (a few bytes: the socket takes them at once). False when a
  // write to a member the viewer has not ended fails.
  bool writeEach(const std::function<std::string(size_t)>& text) {
    bool all = true;
    for (size_t i = 0; i < members_.size(); ++i) {
      const std::string bytes = text(i);
      if (::send(members_[i].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) all = false;
    }
    return all;
  }

  // Reads what has come for every member without waiting, noting those the viewer ended (end of
  // stream or reset); how many are ended.
  size_t countEnded() {
    size_t ended = 0;
    char buffer[4096];
    for (Member& member : members_) {
      for (int reads = 0; reads < 64 && !member.ended; ++reads) {
        const ssize_t n = ::recv(member.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          member.received.append(buffer, size_t(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) member.ended = true;
        break;
      }
      ended += member.ended ? 1 : 0;
    }
    return ended;
  }
  bool ended(size_t i) const { return members_[i].ended; }
  // What member i received so far (as countEnded read it).
  const std::string& received(size_t i) const { return members_[i].received; }

  // Closes member i (the application leaves).
  void leave(size_t i) {
    ::shutdown(members_[i].fd, SHUT_RDWR);
    members_[i].ended = true;
  }

  // Every member not yet ended writes as fast as its socket takes bytes, on a thread of its own,
  // until stopPumping (at most 10 minutes). Bytes written in all.
  void startPumping() {
    pumping_.store(true);
    pump_ = std::thread([this] {
      std::vector<char> chunk(16 * 1024, 'p');
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
      while (pumping_.load() && std::chrono::steady_clock::now() < until) {
        bool wrote = false;
        for (const Member& member : members_) {
          const ssize_t n = ::send(member.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            pumped_.fetch_add(uint64_t(n));
            wrote = true;
          }
        }
        if (!wrote) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void stopPumping() {
    pumping_.store(false);
    if (pump_.joinable()) pump_.join();
  }
  uint64_t pumped() const { return pumped_.load(); }

 private:
  struct Member {
    int fd = -1;
    bool ended = false;
    std::string received;
  };
  std::vector<Member> members_;  // the test thread's; the pump reads only the descriptors
  std::atomic<bool> pumping_{false};
  std::atomic<uint64_t> pumped_{0};
  std::thread pump_;
};

}  // namespace viewerapp::tunnel_testing
