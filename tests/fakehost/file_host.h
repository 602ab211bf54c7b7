// A fake host that shares a temporary folder, for the file side's tests: the folder, the host,
// and helpers that put files in and read them back by their host paths.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/files.h"
#include "fakehost/fake_host.h"
#include "support/temp_dir.h"

namespace fakehost::testing {

struct FileHost {
  testsupport::TempDir dir;
  std::string root = dir.file("share");
  std::unique_ptr<FakeHost> host;

  explicit FileHost(Options options = {}) {
    EXPECT_TRUE(base::makeDirs(root));
    options.files.root = root;
    auto started = FakeHost::start(options);
    EXPECT_TRUE(started) << started.error().text();
    if (started) host = std::move(*started);
  }

  FileSide& files() { return *host->files(); }
  // Where a host path lies on this machine ("" when it is refused).
  std::string disk(const std::string& hostPath) {
    auto where = files().sandbox().resolve(hostPath);
    return where ? where->disk : std::string();
  }
  void put(const std::string& hostPath, std::string_view bytes) {
    const std::string path = disk(hostPath);
    ASSERT_FALSE(path.empty()) << hostPath;
    ASSERT_TRUE(base::makeDirs(base::dirName(path)));
    ASSERT_TRUE(base::writeFile(path, bytes, 0644));
  }
  std::optional<std::string> read(const std::string& hostPath) {
    auto bytes = base::readFile(disk(hostPath));
    if (!bytes) return std::nullopt;
    return *bytes;
  }
  bool exists(const std::string& hostPath) { return base::exists(disk(hostPath)); }
};

}  // namespace fakehost::testing
