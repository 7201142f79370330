#pragma once
// The session's traffic with the kernel, with one change to what libfuse
// answers the kernel's INIT: parallel directory operations are turned on.
// libfuse 3.14 keeps them off whatever the file system asks for, and then
// the kernel makes lookups in one directory wait for each other; a share has
// many in flight at once, each waiting out its own round trip.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

namespace nilfile::share_fs {

// Installs the traffic on a mounted session (fuse_session_mount done): 0 on success.
int allow_parallel_lookups(fuse_session* session);

}  // namespace nilfile::share_fs
