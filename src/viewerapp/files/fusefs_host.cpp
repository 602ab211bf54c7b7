// fuseHost: the run-time binding to libfuse 2 and the callback table that hands each call to
// the driveFS (the libfuse context's private data).
#define _FILE_OFFSET_BITS 64  // libfuse's headers refuse anything else
#define FUSE_USE_VERSION 26

#include "viewerapp/files/fusefs_host.h"

#include <dlfcn.h>
#include <fuse/fuse.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "base/format.h"

namespace viewerapp {

struct fuseLibrary {
  decltype(&::fuse_mount) mount = nullptr;
  decltype(&::fuse_unmount) unmount = nullptr;
  decltype(&::fuse_new) create = nullptr;
  decltype(&::fuse_loop_mt) loopMt = nullptr;
  decltype(&::fuse_destroy) destroy = nullptr;
  decltype(&::fuse_get_context) context = nullptr;
  decltype(&::fuse_opt_free_args) freeArgs = nullptr;
};

namespace {

// libfuse 2 keeps older forms of several calls beside the current ones: each is looked up by
// the version its header here declares, never left to the loader's choice.
template <class Function>
bool bind(void* handle, const char* name, const char* version, Function& out) {
  out = reinterpret_cast<Function>(::dlvsym(handle, name, version));
  return out != nullptr;
}

base::Result<fuseLibrary> open(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return base::fail(base::format("drive: cannot load %s: %s", name, why != nullptr ? why : "unknown error"));
  }
  fuseLibrary library;
  const std::pair<const char*, bool> symbols[] = {
      {"fuse_mount", bind(handle, "fuse_mount", "FUSE_2.6", library.mount)},
      {"fuse_unmount", bind(handle, "fuse_unmount", "FUSE_2.6", library.unmount)},
      {"fuse_new", bind(handle, "fuse_new", "FUSE_2.6", library.create)},
      {"fuse_loop_mt", bind(handle, "fuse_loop_mt", "FUSE_2.2", library.loopMt)},
      {"fuse_destroy", bind(handle, "fuse_destroy", "FUSE_2.2", library.destroy)},
      {"fuse_get_context", bind(handle, "fuse_get_context", "FUSE_2.8", library.context)},
      {"fuse_opt_free_args", bind(handle, "fuse_opt_free_args", "FUSE_2.5", library.freeArgs)},
  };
  for (const auto& [symbol, bound] : symbols) {
    if (!bound) {
      // Loaded, but not the library we know: it stays loaded (unloading a library is never safe
      // while another thread may have looked a symbol up in it).
      return base::fail(base::format("drive: %s has no %s", name, symbol));
    }
  }
  return library;
}

// [SECTION] The callbacks

const fuseLibrary* gLibrary = nullptr;  // set before any mount, never changed after

driveFS& fs() { return *static_cast<driveFS*>(gLibrary->context()->private_data); }

int onGetattr(const char* path, struct stat* out) { return fs().getattr(path, out); }

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, struct fuse_file_info*) {
  return fs().readdir(path, [&](const char* name, const struct stat* attributes) {
    return filler(buffer, name, attributes, 0) != 0;
  });
}

int onStatfs(const char* path, struct statvfs* out) { return fs().statfs(path, out); }

int onRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  return fs().read(path, buffer, size, offset);
}

int onWrite(const char* path, const char* bytes, size_t size, off_t offset, struct fuse_file_info*) {
  return fs().write(path, bytes, size, offset);
}

int onCreate(const char* path, mode_t, struct fuse_file_info* info) {
  info->fh = 0;
  return fs().create(path);
}

int onTruncate(const char* path, off_t size) { return fs().truncate(path, size); }
int onUnlink(const char* path) { return fs().unlink(path); }
int onMkdir(const char* path, mode_t) { return fs().mkdir(path); }
int onRmdir(const char* path) { return fs().rmdir(path); }
int onRename(const char* from, const char* to) { return fs().rename(from, to); }

int onOpen(const char*, struct fuse_file_info* info) {
  info->fh = 0;
  return 0;
}
// Nothing is pending between callbacks: a close, a sync and the last release have nothing to
// wait for and make no call.
int onNothingPending(const char*, struct fuse_file_info*) { return 0; }
int onFsync(const char*, int, struct fuse_file_info*) { return 0; }
// Accepted, and nothing changes: the host keeps its own owners, rights and times.
int onChmod(const char*, mode_t) { return 0; }
int onChown(const char*, uid_t, gid_t) { return 0; }
int onUtimens(const char*, const struct timespec[2]) { return 0; }

// access, link, symlink, readlink, mknod, the extended attributes and fsyncdir stay unset:
// libfuse answers ENOSYS for them (and the kernel then stops asking for access checks).
struct fuse_operations makeOperations() {
  struct fuse_operations ops {};
  ops.getattr = onGetattr;
  ops.readdir = onReaddir;
  ops.statfs = onStatfs;
  ops.open = onOpen;
  ops.opendir = onOpen;
  ops.release = onNothingPending;
  ops.releasedir = onNothingPending;
  ops.flush = onNothingPending;
  ops.fsync = onFsync;
  ops.chmod = onChmod;
  ops.chown = onChown;
  ops.utimens = onUtimens;
  ops.read = onRead;
  ops.write = onWrite;
  ops.create = onCreate;
  ops.truncate = onTruncate;
  ops.unlink = onUnlink;
  ops.mkdir = onMkdir;
  ops.rmdir = onRmdir;
  ops.rename = onRename;
  return ops;
}

}  // namespace

base::Result<const fuseLibrary*> loadFuse(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, base::Result<fuseLibrary>>* loaded = new std::map<std::string, base::Result<fuseLibrary>>;
  std::lock_guard lock(mutex);
  auto found = loaded->find(name);
  if (found == loaded->end()) found = loaded->emplace(name, open(name)).first;
  if (!found->second) return base::fail(found->second.error());
  return &*found->second;
}

base::Result<std::unique_ptr<fuseHost>> fuseHost::mount(std::shared_ptr<driveFS> fs, const std::string& mountpoint,
                                                        const fuseHostOptions& options) {
  ZVN_TRY(const fuseLibrary* library, loadFuse(options.library));
  {
    // Every library of one process is the same one (one name per build); the callbacks reach it
    // without a lock once it is set.
    static std::once_flag once;
    std::call_once(once, [&] { gLibrary = library; });
  }
  const std::string mountOptions = base::format("%smax_write=%d,max_read=%d,fsname=zvn-drive,subtype=zvn",
                                                options.bigWrites ? "big_writes," : "", kDriveMaxWrite, kDriveMaxRead);
  std::vector<std::string> words{"zvn-drive", "-o", mountOptions};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(words.size()), argv.data());

  errno = 0;
  struct fuse_chan* channel = library->mount(mountpoint.c_str(), &args);
  if (channel == nullptr) {
    const int why = errno;
    library->freeArgs(&args);
    return base::fail(base::format("drive: the kernel refused to mount %s%s", mountpoint,
                                   why != 0 ? base::format(" (errno %d)", why) : std::string()));
  }
  std::unique_ptr<fuseHost> host(new fuseHost(*library, std::move(fs)));
  const struct fuse_operations ops = makeOperations();
  struct fuse* fuse = library->create(channel, &args, &ops, sizeof(ops), host->fs_.get());
  library->freeArgs(&args);
  if (fuse == nullptr) {
    library->unmount(mountpoint.c_str(), channel);  // ours, mounted a moment ago
    return base::fail(base::format("drive: libfuse could not serve %s", mountpoint));
  }
  host->fuse_ = fuse;
  return host;
}

void fuseHost::loop() { library_.loopMt(static_cast<struct fuse*>(fuse_)); }

fuseHost::~fuseHost() {
  // Closes the channel without unmounting: the unmount is the drive's, and by now the folder may
  // already hold the next mount.
  if (fuse_ != nullptr) library_.destroy(static_cast<struct fuse*>(fuse_));
}

}  // namespace viewerapp
