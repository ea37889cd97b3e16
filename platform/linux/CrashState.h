// The crash handler's one process-wide record and the limits it is sized
// by: filled at installation, read by the handler, plus the handler's
// scratch space (no stack-hungry locals in a signal handler), and the slots
// in which the other threads leave their registers.
#pragma once
#include "platform/CrashHandler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <limits.h>
#include <sys/procfs.h>
#include <sys/types.h>

namespace platform::crash {

constexpr int kMaxFrames = 256;
constexpr std::size_t kResidencyBatch = 65536;  // pages per mincore() call
// Other threads whose registers a dump holds, and how long the crashing
// thread waits for them to report (a thread blocking the signal never does).
constexpr std::size_t kMaxOtherThreads = 256;
constexpr long kSnapshotWaitMs = 500;

// One other thread at the crash: asked for its registers by a signal, it
// stores them here and then stays still until the process ends, so that its
// stack is dumped as the registers describe it. A thread that blocks the
// signal (GLib's workers block them all) never answers; when it waits in a
// system call, the kernel still tells its stack pointer and program counter
// (/proc/self/task/TID/syscall), which is enough for a debugger to walk its
// stack; a thread that neither answers nor waits is named in the dump's
// note as without registers.
enum SnapshotState : int {
    kSnapshotEmpty = 0,
    kSnapshotFromSignal = 1,  // all registers, from the thread itself
    kSnapshotFromKernel = 2,  // stack pointer and program counter only
    kSnapshotFilling = 3,     // the thread is writing it
};
struct ThreadSnapshot {
    std::atomic<pid_t> tid{0};
    std::atomic<int> filled{kSnapshotEmpty};
    elf_prstatus status;
#if defined(__x86_64__)
    elf_fpregset_t fpregs;
#endif
    bool hasFpregs = false;
};

struct CrashHandlerState {
    char moduleName[256] = {};
    char exePath[PATH_MAX] = {};
    char dumpFolder[kCrashPathLimit + 1] = {};
    bool folderTooLong = false;
    std::int32_t utcOffset = 0;
    std::uint64_t pageSize = 4096;
    std::atomic<bool> installed{false};
    std::atomic<int> entered{0};

    char dumpPath[kCrashPathLimit + 1] = {};
    char text[1024] = {};
    unsigned char residency[kResidencyBatch] = {};
    void* frames[kMaxFrames] = {};
    int frameCount = 0;

    // The signal that asks the other threads for their registers (a
    // real-time one, chosen at installation).
    int snapshotSignal = 0;
    std::atomic<std::size_t> threadCount{0};
    ThreadSnapshot threads[kMaxOtherThreads];
    char taskEntries[4096] = {};
    char taskSyscall[256] = {};
    char taskPath[64] = {};
};

extern CrashHandlerState g_crash;

}  // namespace platform::crash
