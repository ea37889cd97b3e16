#include "platform/linux/CrashProcFiles.h"

#include "platform/linux/CrashSignalSafe.h"
#include "platform/linux/CrashState.h"

#include <cstring>

#include <elf.h>

namespace platform::crash {

DumpScratch g_scratch;

namespace {

// Writable regions up to this size are dumped whole; larger ones (sanitizer
// shadow, big reservations) only in their pages that are resident.
constexpr std::uint64_t kWholeRegionLimit = 64ull << 20;
// Regions this large are address-space reservations (a sanitizer's shadow
// memory), not data; walking their residency alone takes many seconds.
constexpr std::uint64_t kReservationSize = 1ull << 40;

// The fields of a task's syscall line: "NR ARG1 .. ARG6 SP PC" in a system
// call, "-1 SP PC" when blocked outside one, "running" otherwise. The stack
// pointer and program counter are the last two fields of either.
constexpr int kFieldsInCall = 9;
constexpr int kFieldsBlocked = 3;
constexpr std::int64_t kBlockedOutsideACall = -1;

std::uint64_t ParseHex(const char*& p, const char* end)
{
    std::uint64_t v = 0;
    for (; p < end; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else
            break;
    }
    return v;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
bool ParseRegion(const char* p, const char* end, DumpRegion& r)
{
    const char* line = g_scratch.maps;
    r = DumpRegion{};
    r.start = ParseHex(p, end);
    if (p >= end || *p++ != '-')
        return false;
    r.end = ParseHex(p, end);
    if (p >= end || *p++ != ' ' || r.end <= r.start || end - p < 5)
        return false;
    const char* perms = p;
    p += 5;
    r.fileOffset = ParseHex(p, end);
    for (int field = 0; field < 2; ++field) {  // device, inode
        while (p < end && *p == ' ')
            ++p;
        const char* fieldStart = p;
        while (p < end && *p != ' ')
            ++p;
        if (field == 1 && (p - fieldStart != 1 || *fieldStart != '0'))
            r.isFile = true;  // a real inode
    }
    while (p < end && *p == ' ')
        ++p;
    r.pathAt = static_cast<std::uint32_t>(p - line);
    r.pathLength = static_cast<std::uint32_t>(end - p);
    r.isFile = r.isFile && r.pathLength > 0 && *p == '/';
    bool anonymous = !r.isFile && (r.pathLength == 0 || *p == '[');
    r.flags = (perms[0] == 'r' ? PF_R : 0u) | (perms[1] == 'w' ? PF_W : 0u) | (perms[2] == 'x' ? PF_X : 0u);
    bool vdso = r.pathLength == 6 && std::memcmp(p, "[vdso]", 6) == 0;
    // Private writable memory and shared memory that is not a file (device
    // mappings are left alone: reading them may have side effects), plus the
    // vDSO the debugger unwinds signal frames through, and private read-only
    // data: relocated tables made read-only after start-up (the dynamic
    // section the debugger finds the loaded libraries through) differ from
    // their files. Code is read from the files.
    bool privateData = perms[1] == 'w' || perms[2] != 'x';
    bool wanted = perms[0] == 'r' && ((privateData && (perms[3] == 'p' || anonymous)) || vdso);
    std::uint64_t size = r.end - r.start;
    r.dumped = wanted && size < kReservationSize;
    r.residentOnly = r.dumped && size > kWholeRegionLimit;
    return true;
}

// Reads a "0x..." or decimal number (with an optional '-'); advances past it
// and the blanks after it. false when there is none.
bool ParseNumber(const char*& p, std::int64_t* value)
{
    bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t v = 0;
    int digits = 0;
    if (p[0] == '0' && p[1] == 'x') {
        p += 2;
        for (;; ++p, ++digits) {
            const char c = *p;
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                break;
            v = v << 4 | static_cast<std::uint64_t>(d);
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    while (*p == ' ')
        ++p;
    *value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return digits > 0;
}

}  // namespace

std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size)
{
    int fd = SysOpen(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t used = 0;
    while (used < size) {
        long n = SysRead(fd, buffer + used, size - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    SysClose(fd);
    return used;
}

void CollectRegions()
{
    g_scratch.mapsLength = ReadProcFile("/proc/self/maps", g_scratch.maps, sizeof g_scratch.maps);
    g_scratch.regionCount = 0;
    const char* text = g_scratch.maps;
    const char* end = text + g_scratch.mapsLength;
    for (const char* line = text; line < end && g_scratch.regionCount < kMaxRegions;) {
        const char* eol = line;
        while (eol < end && *eol != '\n')
            ++eol;
        if (eol == end)
            break;  // a line cut by the buffer
        if (ParseRegion(line, eol, g_scratch.regions[g_scratch.regionCount]))
            ++g_scratch.regionCount;
        line = eol + 1;
    }
}

bool ReadTaskSyscall(pid_t tid, TaskSyscall& out)
{
    TextBuffer path(g_crash.taskPath, sizeof g_crash.taskPath);
    path.Str("/proc/self/task/").Dec(tid).Str("/syscall");
    const std::size_t length = ReadProcFile(g_crash.taskPath, g_crash.taskSyscall, sizeof g_crash.taskSyscall - 1);
    g_crash.taskSyscall[length] = 0;
    std::int64_t values[kFieldsInCall] = {};
    int count = 0;
    for (const char* p = g_crash.taskSyscall; count < kFieldsInCall && ParseNumber(p, &values[count]);)
        ++count;
    out.inCall = count == kFieldsInCall;
    if (!out.inCall && !(count == kFieldsBlocked && values[0] == kBlockedOutsideACall))
        return false;
    out.number = values[0];
    for (int i = 0; i < 6; ++i)
        out.args[i] = out.inCall ? values[1 + i] : 0;
    out.stackPointer = static_cast<std::uint64_t>(values[count - 2]);
    out.programCounter = static_cast<std::uint64_t>(values[count - 1]);
    return true;
}

}  // namespace platform::crash
