// What the crash handler reads from /proc at the crash, with raw reads into
// fixed buffers: the memory map (as the dump lays it out), and what a thread
// waiting in the kernel tells of itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace platform::crash {

constexpr std::size_t kMaxRegions = 4096;
constexpr std::size_t kMapsTextSize = 512 * 1024;

// One line of /proc/self/maps, as the dump lays it out.
struct DumpRegion {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t fileOffset;  // of the mapping in its file
    std::uint64_t dumpOffset;  // of its bytes in the dump, when dumped
    std::uint32_t pathAt;      // in the maps text
    std::uint32_t pathLength;
    std::uint32_t flags;  // PF_R | PF_W | PF_X
    bool dumped;
    bool residentOnly;
    bool isFile;  // path starts with '/'
};

struct DumpScratch {
    char maps[kMapsTextSize];
    std::size_t mapsLength;
    DumpRegion regions[kMaxRegions];
    std::size_t regionCount;
    char auxv[8192];
    std::size_t auxvLength;
    char cmdline[256];
    std::size_t cmdlineLength;
};

extern DumpScratch g_scratch;

// Reads a whole /proc file into a buffer with raw read(); returns its length
// (cut to the buffer).
std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size);

// Fills g_scratch's map text and regions from /proc/self/maps.
void CollectRegions();

// What /proc/self/task/TID/syscall tells of a thread that waits: in a system
// call, its number and six arguments; in a call or blocked outside one, its
// stack pointer and program counter.
struct TaskSyscall {
    bool inCall;
    std::int64_t number;
    std::int64_t args[6];
    std::uint64_t stackPointer;
    std::uint64_t programCounter;
};

// false when the thread is running or the file cannot be read.
bool ReadTaskSyscall(pid_t tid, TaskSyscall& out);

}  // namespace platform::crash
