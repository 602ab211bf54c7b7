// Owners of the file side's open descriptors and folder streams, closed when they go.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace fakehost {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

inline DirHandle openDir(const std::string& path) { return DirHandle(::opendir(path.c_str())); }

}  // namespace fakehost
