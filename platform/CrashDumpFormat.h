// Layout of the crash dump files written by the crash handler.
//
// A dump is an ELF core file (ET_CORE, 64-bit, the writing machine's byte
// order), so that `gdb <executable> <dump>` opens it:
//   PT_NOTE   one segment holding, in this order:
//               "CORE" NT_PRSTATUS  the crashing thread's registers
//               "CORE" NT_PRPSINFO  process name and arguments
//               "CORE" NT_SIGINFO   the signal's siginfo_t
//               "CORE" NT_AUXV      the process's auxiliary vector
//               "CORE" NT_FPREGSET  floating-point registers (x86-64 only)
//               "CORE" NT_FILE      the file-backed mappings
//               "ZR5"  kCrashNoteRecord     CrashDumpRecord
//               "ZR5"  kCrashNoteInfo       "module=<name>\nexe=<path>\n", then lines
//                                           naming threads that did not report
//                                           their registers themselves
//               "ZR5"  kCrashNoteMaps       /proc/self/maps at the crash
//               "ZR5"  kCrashNoteBacktrace  u64 return addresses, innermost
//                                           first (the handler's own view)
//               then for each other thread that reported its registers
//               (or whose stack pointer and program counter the kernel told):
//               "CORE" NT_PRSTATUS  its registers
//               "CORE" NT_FPREGSET  its floating-point registers (x86-64)
//   PT_LOAD   one per mapping, in address order. Its bytes are in the file
//             for private writable mappings, anonymous shared ones and the
//             vDSO; regions over 64 MiB only in their resident pages (the
//             others are holes, which read as zeros), regions of 1 TiB or
//             more (address-space reservations) and all other mappings not at
//             all (p_filesz 0: the debugger reads them from the mapped files).
//             Pages that could not be read are holes too.
// A dump cut short (full disk, killed writer) is shorter than its last
// segment's end.
#pragma once
#include <cstdint>

namespace platform {

// Debuggers read some note types whatever their owner (1 as NT_PRSTATUS, for
// one), so our own types stay clear of the small numbers: "ZR5" and a count.
inline constexpr char kCrashNoteOwner[] = "ZR5";
inline constexpr std::uint32_t kCrashNoteRecord = 0x5A523501;
inline constexpr std::uint32_t kCrashNoteInfo = 0x5A523502;
inline constexpr std::uint32_t kCrashNoteMaps = 0x5A523503;
inline constexpr std::uint32_t kCrashNoteBacktrace = 0x5A523504;

// ELF machine numbers, as in e_machine.
inline constexpr std::uint32_t kCrashMachineUnknown = 0;
inline constexpr std::uint32_t kCrashMachineX86_64 = 62;
inline constexpr std::uint32_t kCrashMachineAArch64 = 183;

// The payload of the kCrashNoteRecord note: what the core notes do not hold.
struct CrashDumpRecord {
    std::int64_t time;       // seconds since 1970-01-01 UTC
    std::int32_t utcOffset;  // local time minus UTC, seconds
    std::uint32_t reserved;
};
static_assert(sizeof(CrashDumpRecord) == 16);

// What a reader gathers from a dump's notes.
struct CrashDumpHeader {
    std::uint32_t signal = 0;        // signal number that ended the process
    std::int32_t code = 0;           // si_code of the signal
    std::uint64_t faultAddress = 0;  // si_addr
    std::uint64_t instructionPointer = 0;
    std::uint32_t pid = 0;
    std::uint32_t tid = 0;       // the crashing thread
    std::int64_t time = 0;       // seconds since 1970-01-01 UTC
    std::int32_t utcOffset = 0;  // local time minus UTC, seconds
    std::uint32_t machine = 0;   // kCrashMachine…
};

}  // namespace platform
