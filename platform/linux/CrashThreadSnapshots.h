// The registers of every thread at a crash: the crashing thread's from its
// signal context, the others' from themselves (each answers a signal of the
// handler's own) or, for a thread that cannot answer, from the kernel.
#pragma once
#include "platform/linux/CrashState.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

#include <sys/procfs.h>

namespace platform::crash {

// The crashing thread's registers in the layout of the core's status note;
// returns the ELF machine (kCrashMachineUnknown without a context).
std::uint32_t FillStatus(const void* context, elf_prstatus& status, std::uint64_t* ip);

// The floating-point registers a context holds (x86-64), or nullptr.
const void* ContextFpregs(const void* context, std::size_t* size);

// The handler of the snapshot signal, run in each other thread.
void SnapshotThread(int, siginfo_t* info, void* context);

// Fills g_crash.threads with every thread but `selfTid`.
void SnapshotOtherThreads(long selfTid);

// A dump holds this thread's registers (all, or those the kernel told).
bool HasSnapshot(const ThreadSnapshot& t);

}  // namespace platform::crash
