// Layout of the crash dump files written by the crash handler.
//
// A dump is a fixed header followed by sections, each a 16-byte section
// header and its payload; a complete dump ends with an End section of size 0
// (a dump cut short by a full disk or a killed writer has none). All numbers
// are in the byte order of the machine that wrote the dump; `machine` says
// which one it was.
//
// Sections, in the order the handler writes them:
//   Info       text: "module=<name>\nexe=<path>\n"
//   Registers  u64 words in the order of the machine's signal context
//              (x86-64: the 23 gregs of <sys/ucontext.h>, REG_R8 first;
//              AArch64: x0..x30, sp, pc, pstate)
//   Maps       the text of /proc/self/maps at the time of the crash
//   Backtrace  u64 return addresses of the crashing thread, innermost first
//   Memory     u64 start address, then the bytes from there; one section per
//              run of dumped pages of the process's writable memory:
//              private writable mappings and anonymous shared ones; regions
//              over 64 MiB only in their resident pages, regions of 1 TiB or
//              more (address-space reservations) not at all. Pages that
//              could not be read are written as zeros.
//   End        empty
#pragma once
#include <cstdint>

namespace platform {

inline constexpr char kCrashDumpMagic[8] = {'Z', 'R', '5', 'C', 'R', 'A', 'S', 'H'};
inline constexpr std::uint32_t kCrashDumpVersion = 1;

// ELF machine numbers used in CrashDumpHeader::machine.
inline constexpr std::uint32_t kCrashMachineUnknown = 0;
inline constexpr std::uint32_t kCrashMachineX86_64 = 62;
inline constexpr std::uint32_t kCrashMachineAArch64 = 183;

enum class CrashSection : std::uint32_t {
    Info = 1,
    Registers = 2,
    Maps = 3,
    Backtrace = 4,
    Memory = 5,
    End = 0xFFFFFFFFu,
};

struct CrashDumpHeader {
    char magic[8];                  // kCrashDumpMagic
    std::uint32_t version;          // kCrashDumpVersion
    std::uint32_t headerSize;       // sizeof(CrashDumpHeader)
    std::uint32_t signal;           // signal number that ended the process
    std::int32_t code;              // si_code of the signal
    std::uint64_t faultAddress;     // si_addr
    std::uint64_t instructionPointer;
    std::uint32_t pid;
    std::uint32_t tid;              // the crashing thread
    std::int64_t time;              // seconds since 1970-01-01 UTC
    std::int32_t utcOffset;         // local time minus UTC, seconds
    std::uint32_t machine;          // kCrashMachine…
    std::uint64_t reserved;
};
static_assert(sizeof(CrashDumpHeader) == 72);

struct CrashSectionHeader {
    std::uint32_t type;             // CrashSection
    std::uint32_t reserved;
    std::uint64_t size;             // payload bytes that follow
};
static_assert(sizeof(CrashSectionHeader) == 16);

}  // namespace platform
