#pragma once

// The file system of the system being built for.
#ifdef _WIN32
#include "platform/windows_file_system.h"
namespace quenbrastile::platform {
using SystemFileSystem = WindowsFileSystem;
}
#else
#include "platform/posix_file_system.h"
namespace quenbrastile::platform {
using SystemFileSystem = PosixFileSystem;
}
#endif
