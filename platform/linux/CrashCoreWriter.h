// The dump file: an ELF core file that gdb opens with the executable. Its
// notes hold every thread's registers, the process, the signal, the
// auxiliary vector, the mapped files and our own records; its segments the
// process's data (code is read from the files).
#pragma once
#include <csignal>
#include <ctime>

namespace platform::crash {

// Writes the dump of the crash to `fd`: the regions of /proc/self/maps, the
// crashing thread's context and the other threads' snapshots. The file is
// complete (truncated to its last segment's end) only when every write
// succeeded.
void WriteDump(int fd, int sig, const siginfo_t* info, const void* context, const timespec& now, long tid);

}  // namespace platform::crash
