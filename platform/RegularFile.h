// Opening files the user names. Only regular files are read or written: a
// FIFO blocks an open for reading until a writer comes (and a write once the
// pipe is full), and a device may do anything on open. Each is refused
// before it is opened, and again by what the open gave, should the name have
// changed in between; no open here ever waits.
#pragma once
#include <string>
#include <sys/stat.h>

namespace platform {

// A read-only descriptor of the regular file at a UTF-8 path (close-on-exec,
// reads block as usual), with its status in `info` when given; -1 when
// there is none or the name stands for anything else.
int OpenRegularFileForReading(const std::string& path, struct stat* info = nullptr);

// False when the name stands for something other than a regular file (a
// folder, a FIFO, a device); true otherwise (a regular file, no file, or a
// name that cannot be looked at, which creating will tell about).
bool MayCreateRegularFile(const std::string& path);

}  // namespace platform
