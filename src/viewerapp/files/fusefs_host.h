// fuseHost: one driveFS served to the kernel through libfuse 2's high-level interface. libfuse is
// loaded at run time (dlopen of "libfuse.so.2"), so the viewer starts and works without it and
// only the drive says what is missing. The mount and the loop are separate steps so that the
// unmount stays ours (mount.h): libfuse never unmounts on its own, and no signal handler of it is
// installed.
//
//   auto host = fuseHost::mount(library, fs, "/home/ana/.cache/ZVN/drive", {});
//   if (host) (*host)->loop();   // returns once the folder has been unmounted
//
// Options given to the kernel and libfuse: "-o big_writes,max_write=131072,max_read=131072,
// fsname=zvn-drive,subtype=zvn". The first three only size the kernel's calls (without
// big_writes Linux writes in 4 KiB calls); each call is still answered as the callbacks say.
// The names make each mount show in the mount table as type "fuse.zvn" from "zvn-drive", which is
// how the sweep of stale drives knows its own. The kernel keeps names and attributes for
// libfuse's own default of 1 s (the drive's attribute cache) and no absent name at all.
//
// Threads: mount() and loop() run on the drive's mount task; the callbacks on libfuse's worker
// threads, concurrently, each calling into the driveFS (which has its own locks). The library
// is loaded once per process and never unloaded.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "viewerapp/files/fusefs.h"

namespace viewerapp {

// The type the drive's mounts have in the mount table.
inline constexpr std::string_view kDriveMountType = "fuse.zvn";
// Bytes per write call the kernel may send with big_writes.
inline constexpr int kDriveMaxWrite = 128 * 1024;
// Bytes per read call the kernel may send.
inline constexpr int kDriveMaxRead = 128 * 1024;

struct fuseLibrary;

// The library, loaded on first use; the error names what did not load.
base::Result<const fuseLibrary*> loadFuse(const std::string& name);

struct fuseHostOptions {
  std::string library = "libfuse.so.2";
  bool bigWrites = true;  // off only to measure what it brings
};

class fuseHost {
 public:
  // Mounts `fs` on the folder; the error when the library does not load or the kernel refuses.
  static base::Result<std::unique_ptr<fuseHost>> mount(std::shared_ptr<driveFS> fs, const std::string& mountpoint,
                                                       const fuseHostOptions& options);
  ~fuseHost();
  fuseHost(const fuseHost&) = delete;
  fuseHost& operator=(const fuseHost&) = delete;

  // Serves the callbacks on libfuse's threads until the folder is unmounted.
  void loop();

 private:
  fuseHost(const fuseLibrary& library, std::shared_ptr<driveFS> fs) : library_(library), fs_(std::move(fs)) {}

  const fuseLibrary& library_;
  const std::shared_ptr<driveFS> fs_;
  void* fuse_ = nullptr;  // struct fuse, which owns the channel
};

}  // namespace viewerapp
