#include "platform/CrashHandler.h"
#include "platform/CrashDumpFormat.h"
#include "platform/FileView.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/user.h>
#if defined(__x86_64__)
#include <asm/prctl.h>
#endif
#include <unistd.h>

// Everything reached from WriteCrashDump must be async-signal-safe: no heap,
// no stdio, no locks. File and memory I/O go through raw system calls so
// that no library wrapper (a sanitizer's interceptors included) inspects the
// memory being dumped.

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 128 * 1024;
// A handler stuck on a lock held by the dead thread (the unwinder's) must not
// leave a hung process behind.
constexpr unsigned kWatchdogSeconds = 120;
constexpr int kMaxFrames = 256;
// Writable regions up to this size are dumped whole; larger ones (sanitizer
// shadow, big reservations) only in their pages that are resident.
constexpr std::uint64_t kWholeRegionLimit = 64ull << 20;
// Regions this large are address-space reservations (a sanitizer's shadow
// memory), not data; walking their residency alone takes many seconds.
constexpr std::uint64_t kReservationSize = 1ull << 40;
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

// The crash handler's one process-wide record: filled at installation, read
// by the handler, plus the handler's scratch space (no stack-hungry locals).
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

CrashHandlerState g_crash;
std::mutex g_installMutex;

// ---- raw system calls ------------------------------------------------------

long SysWrite(int fd, const void* data, std::size_t size) { return ::syscall(SYS_write, fd, data, size); }
long SysPwrite(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    return ::syscall(SYS_pwrite64, fd, data, size, static_cast<off_t>(offset));
}
long SysRead(int fd, void* data, std::size_t size) { return ::syscall(SYS_read, fd, data, size); }
int SysOpen(const char* path, int flags, int mode = 0)
{
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
void SysClose(int fd) { ::syscall(SYS_close, fd); }
void SysMkdir(const char* path) { ::syscall(SYS_mkdirat, AT_FDCWD, path, 0700); }

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        long n = SysWrite(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- text without stdio ----------------------------------------------------

// Appends to a zero-terminated buffer, never past its end.
class TextBuffer {
public:
    TextBuffer(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = 0; }

    TextBuffer& Str(const char* s)
    {
        while (*s)
            Put(*s++);
        return *this;
    }
    TextBuffer& Dec(std::int64_t value, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        std::uint64_t v = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n < minDigits && n < 20)
            digits[n++] = '0';
        if (value < 0)
            Put('-');
        while (n > 0)
            Put(digits[--n]);
        return *this;
    }
    TextBuffer& Hex(std::uint64_t value)
    {
        Str("0x");
        bool started = false;
        for (int shift = 60; shift >= 0; shift -= 4) {
            unsigned d = (value >> shift) & 0xF;
            if (d != 0 || started || shift == 0) {
                Put("0123456789abcdef"[d]);
                started = true;
            }
        }
        return *this;
    }

    bool Overflowed() const { return m_overflow; }
    std::size_t Length() const { return m_length; }
    const char* Data() const { return m_buffer; }

private:
    void Put(char c)
    {
        if (m_length + 1 >= m_size) {
            m_overflow = true;
            return;
        }
        m_buffer[m_length++] = c;
        m_buffer[m_length] = 0;
    }

    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
    bool m_overflow = false;
};

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// ---- the dump file ---------------------------------------------------------

constexpr std::size_t kMaxRegions = 4096;
constexpr std::size_t kMapsTextSize = 512 * 1024;
constexpr std::uint32_t kNoteFile = 0x46494c45;     // NT_FILE
constexpr std::uint32_t kNoteSiginfo = 0x53494749;  // NT_SIGINFO

// One line of /proc/self/maps, as the dump lays it out.
struct DumpRegion {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t fileOffset;  // of the mapping in its file
    std::uint64_t dumpOffset;  // of its bytes in the dump, when dumped
    std::uint32_t pathAt;      // in the maps text
    std::uint32_t pathLength;
    std::uint32_t flags;       // PF_R | PF_W | PF_X
    bool dumped;
    bool residentOnly;
    bool isFile;               // path starts with '/'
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

DumpScratch g_scratch;

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// Reads a whole /proc file into a buffer with raw read(); returns its length
// (cut to the buffer).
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

// Writes the file sequentially for the headers and notes, and by offset for
// the memory. Any failed write marks the dump as failed.
class CoreWriter {
public:
    explicit CoreWriter(int fd) : m_fd(fd) {}

    bool Ok() const { return m_ok; }
    std::uint64_t Offset() const { return m_offset; }

    void Write(const void* data, std::size_t size)
    {
        if (m_ok && !WriteAll(m_fd, data, size))
            m_ok = false;
        if (m_ok)
            m_offset += size;
    }

    void Pad(std::size_t size)
    {
        static const char zeros[8] = {};
        Write(zeros, size);
    }

    void Note(const char* owner, std::uint32_t type, const void* desc, std::size_t size)
    {
        NoteHeader(owner, type, size);
        Write(desc, size);
        Pad(AlignUp(size, 4) - size);
    }

    void NoteHeader(const char* owner, std::uint32_t type, std::size_t size)
    {
        Elf64_Nhdr h{};
        h.n_namesz = static_cast<Elf64_Word>(std::strlen(owner) + 1);
        h.n_descsz = static_cast<Elf64_Word>(size);
        h.n_type = type;
        Write(&h, sizeof h);
        Write(owner, h.n_namesz);
        Pad(AlignUp(h.n_namesz, 4) - h.n_namesz);
    }

    // Copies process memory to a file offset. The kernel reads it for us, so
    // a page that vanished meanwhile gives EFAULT instead of a second fault;
    // such pages stay holes in the file.
    void Memory(std::uintptr_t address, std::uint64_t size, std::uint64_t at, std::uint64_t pageSize)
    {
        while (m_ok && size > 0) {
            std::size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(size);
            long n = SysPwrite(m_fd, reinterpret_cast<const void*>(address), chunk, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EFAULT) {
                std::uint64_t skip = pageSize - (address % pageSize);
                if (skip > size)
                    skip = size;
                address += skip;
                at += skip;
                size -= skip;
                continue;
            }
            if (n <= 0) {
                m_ok = false;
                return;
            }
            address += static_cast<std::uint64_t>(n);
            at += static_cast<std::uint64_t>(n);
            size -= static_cast<std::uint64_t>(n);
        }
    }

private:
    int m_fd;
    bool m_ok = true;
    std::uint64_t m_offset = 0;
};

std::size_t NoteSize(const char* owner, std::size_t size)
{
    return sizeof(Elf64_Nhdr) + AlignUp(std::strlen(owner) + 1, 4) + AlignUp(size, 4);
}

std::size_t FileNoteSize()
{
    std::size_t size = 2 * sizeof(std::uint64_t);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i)
        if (g_scratch.regions[i].isFile)
            size += 3 * sizeof(std::uint64_t) + g_scratch.regions[i].pathLength + 1;
    return size;
}

void WriteFileNote(CoreWriter& out)
{
    std::size_t size = FileNoteSize();
    out.NoteHeader("CORE", kNoteFile, size);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i)
        count += g_scratch.regions[i].isFile ? 1 : 0;
    std::uint64_t head[2] = {count, g_crash.pageSize};
    out.Write(head, sizeof head);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.isFile)
            continue;
        std::uint64_t entry[3] = {r.start, r.end, r.fileOffset / g_crash.pageSize};
        out.Write(entry, sizeof entry);
    }
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.isFile)
            continue;
        out.Write(g_scratch.maps + r.pathAt, r.pathLength);
        out.Pad(1);
    }
    out.Pad(AlignUp(size, 4) - size);
}

// Large regions: only the runs of resident pages; a batch that mincore()
// refuses (unmapped meanwhile) is skipped.
void WriteResidentPages(CoreWriter& out, const DumpRegion& r)
{
    const std::uint64_t page = g_crash.pageSize;
    for (std::uintptr_t batch = r.start; batch < r.end && out.Ok();) {
        std::uint64_t pages = (r.end - batch) / page;
        if (pages > kResidencyBatch)
            pages = kResidencyBatch;
        std::uintptr_t batchEnd = batch + pages * page;
        if (::syscall(SYS_mincore, batch, pages * page, g_crash.residency) == 0) {
            std::uint64_t i = 0;
            while (i < pages && out.Ok()) {
                if (!(g_crash.residency[i] & 1)) {
                    ++i;
                    continue;
                }
                std::uint64_t first = i;
                while (i < pages && (g_crash.residency[i] & 1))
                    ++i;
                std::uintptr_t from = batch + first * page;
                out.Memory(from, (i - first) * page, r.dumpOffset + (from - r.start), page);
            }
        }
        batch = batchEnd;
    }
}

// The crashing thread's registers in the layout of the core's status note.
std::uint32_t FillStatus(const void* context, elf_prstatus& status, std::uint64_t* ip)
{
    *ip = 0;
    if (!context)
        return kCrashMachineUnknown;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    user_regs_struct r{};
    r.r15 = static_cast<unsigned long long>(g[REG_R15]);
    r.r14 = static_cast<unsigned long long>(g[REG_R14]);
    r.r13 = static_cast<unsigned long long>(g[REG_R13]);
    r.r12 = static_cast<unsigned long long>(g[REG_R12]);
    r.rbp = static_cast<unsigned long long>(g[REG_RBP]);
    r.rbx = static_cast<unsigned long long>(g[REG_RBX]);
    r.r11 = static_cast<unsigned long long>(g[REG_R11]);
    r.r10 = static_cast<unsigned long long>(g[REG_R10]);
    r.r9 = static_cast<unsigned long long>(g[REG_R9]);
    r.r8 = static_cast<unsigned long long>(g[REG_R8]);
    r.rax = static_cast<unsigned long long>(g[REG_RAX]);
    r.rcx = static_cast<unsigned long long>(g[REG_RCX]);
    r.rdx = static_cast<unsigned long long>(g[REG_RDX]);
    r.rsi = static_cast<unsigned long long>(g[REG_RSI]);
    r.rdi = static_cast<unsigned long long>(g[REG_RDI]);
    r.orig_rax = ~0ull;
    r.rip = static_cast<unsigned long long>(g[REG_RIP]);
    r.eflags = static_cast<unsigned long long>(g[REG_EFL]);
    r.rsp = static_cast<unsigned long long>(g[REG_RSP]);
    std::uint64_t segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    r.cs = segments & 0xFFFF;
    r.gs = (segments >> 16) & 0xFFFF;
    r.fs = (segments >> 32) & 0xFFFF;
    r.ss = (segments >> 48) & 0xFFFF;
    if (r.ss == 0)
        r.ss = 0x2b;  // the user data segment; older kernels leave it out
    unsigned long base = 0;
    if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0)
        r.fs_base = base;
    static_assert(sizeof r == sizeof status.pr_reg);
    std::memcpy(&status.pr_reg, &r, sizeof r);
    *ip = r.rip;
    return kCrashMachineX86_64;
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i)
        status.pr_reg[i] = uc->uc_mcontext.regs[i];
    status.pr_reg[31] = uc->uc_mcontext.sp;
    status.pr_reg[32] = uc->uc_mcontext.pc;
    status.pr_reg[33] = uc->uc_mcontext.pstate;
    *ip = uc->uc_mcontext.pc;
    return kCrashMachineAArch64;
#else
    (void)uc;
    (void)status;
    return kCrashMachineUnknown;
#endif
}

// The floating-point registers a context holds (x86-64), or nullptr.
const void* ContextFpregs(const void* context, std::size_t* size)
{
#if defined(__x86_64__)
    if (context && static_cast<const ucontext_t*>(context)->uc_mcontext.fpregs) {
        *size = sizeof(elf_fpregset_t);
        return static_cast<const ucontext_t*>(context)->uc_mcontext.fpregs;
    }
#else
    (void)context;
#endif
    *size = 0;
    return nullptr;
}

// Runs in each other thread when a dump is being written: stores the
// thread's registers in its slot, then waits for the end of the process.
// Only the crash handler's own request (from this process, while a dump is
// written) is answered.
void SnapshotThread(int, siginfo_t* info, void* context)
{
    if (!info || info->si_code != SI_TKILL || info->si_pid != ::getpid() || g_crash.entered.load() == 0)
        return;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    const std::size_t count = g_crash.threadCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        ThreadSnapshot& t = g_crash.threads[i];
        int empty = kSnapshotEmpty;
        if (t.tid.load() != self || !t.filled.compare_exchange_strong(empty, kSnapshotFilling))
            continue;
        std::memset(&t.status, 0, sizeof t.status);
        std::uint64_t ip = 0;
        FillStatus(context, t.status, &ip);
        t.status.pr_pid = self;
        std::size_t fpSize = 0;
        const void* fp = ContextFpregs(context, &fpSize);
#if defined(__x86_64__)
        if (fp && fpSize == sizeof t.fpregs) {
            std::memcpy(&t.fpregs, fp, fpSize);
            t.hasFpregs = true;
            t.status.pr_fpvalid = 1;
        }
#else
        (void)fp;
#endif
        t.filled.store(kSnapshotFromSignal);
        for (;;)
            ::pause();
    }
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

// A thread that did not answer: its stack pointer and program counter from
// the kernel, when it waits (in a system call or blocked). false when it is
// running or the file cannot be read.
bool SnapshotFromKernel(ThreadSnapshot& t)
{
    TextBuffer path(g_crash.taskPath, sizeof g_crash.taskPath);
    path.Str("/proc/self/task/").Dec(t.tid.load()).Str("/syscall");
    const std::size_t length = ReadProcFile(g_crash.taskPath, g_crash.taskSyscall, sizeof g_crash.taskSyscall - 1);
    g_crash.taskSyscall[length] = 0;
    // "NR ARG1 .. ARG6 SP PC" in a system call, "-1 SP PC" when blocked
    // outside one, "running" otherwise.
    std::int64_t values[9] = {};
    int count = 0;
    for (const char* p = g_crash.taskSyscall; count < 9 && ParseNumber(p, &values[count]);)
        ++count;
    const bool inCall = count == 9;
    if (!inCall && !(count == 3 && values[0] == -1))
        return false;
    int empty = kSnapshotEmpty;
    if (!t.filled.compare_exchange_strong(empty, kSnapshotFilling))
        return false;
    const std::uint64_t sp = static_cast<std::uint64_t>(values[count - 2]);
    const std::uint64_t pc = static_cast<std::uint64_t>(values[count - 1]);
    std::memset(&t.status, 0, sizeof t.status);
    t.status.pr_pid = t.tid.load();
#if defined(__x86_64__)
    user_regs_struct r{};
    r.rip = pc;
    r.rsp = sp;
    r.orig_rax = inCall ? static_cast<unsigned long long>(values[0]) : ~0ull;
    if (inCall) {
        r.rdi = static_cast<unsigned long long>(values[1]);
        r.rsi = static_cast<unsigned long long>(values[2]);
        r.rdx = static_cast<unsigned long long>(values[3]);
        r.r10 = static_cast<unsigned long long>(values[4]);
        r.r8 = static_cast<unsigned long long>(values[5]);
        r.r9 = static_cast<unsigned long long>(values[6]);
    }
    r.cs = 0x33;
    r.ss = 0x2b;
    std::memcpy(&t.status.pr_reg, &r, sizeof r);
#elif defined(__aarch64__)
    t.status.pr_reg[31] = sp;
    t.status.pr_reg[32] = pc;
#endif
    t.filled.store(kSnapshotFromKernel);
    return true;
}

// Asks every other thread of the process for its registers (a signal to
// each task in /proc/self/task) and waits a bounded time for the answers;
// those that did not answer are asked of the kernel.
void SnapshotOtherThreads(long selfTid)
{
    g_crash.threadCount.store(0);
    if (g_crash.snapshotSignal == 0)
        return;
    const int dir = SysOpen("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    std::size_t count = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, g_crash.taskEntries, sizeof g_crash.taskEntries);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, g_crash.taskEntries + at + 16, sizeof length);
            const char* name = g_crash.taskEntries + at + 19;
            long tid = 0;
            bool number = *name != 0;
            for (const char* c = name; *c && number; ++c) {
                number = *c >= '0' && *c <= '9';
                tid = tid * 10 + (*c - '0');
            }
            if (number && tid != selfTid && count < kMaxOtherThreads) {
                ThreadSnapshot& t = g_crash.threads[count++];
                t.filled.store(0);
                t.hasFpregs = false;
                t.tid.store(static_cast<pid_t>(tid));
            }
            if (length == 0)
                break;
            at += length;
        }
    }
    SysClose(dir);
    g_crash.threadCount.store(count);
    const pid_t pid = ::getpid();
    for (std::size_t i = 0; i < count; ++i)
        ::syscall(SYS_tgkill, pid, g_crash.threads[i].tid.load(), g_crash.snapshotSignal);
    for (long waited = 0; waited < kSnapshotWaitMs; ++waited) {
        bool all = true;
        for (std::size_t i = 0; i < count && all; ++i)
            all = g_crash.threads[i].filled.load() != 0;
        if (all)
            break;
        timespec ms{0, 1000000};
        ::syscall(SYS_nanosleep, &ms, nullptr);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (g_crash.threads[i].filled.load() == kSnapshotEmpty)
            SnapshotFromKernel(g_crash.threads[i]);
}

// A dump holds this thread's registers (all, or those the kernel told).
bool HasSnapshot(const ThreadSnapshot& t)
{
    const int state = t.filled.load();
    return state == kSnapshotFromSignal || state == kSnapshotFromKernel;
}

void WriteDump(int fd, int sig, const siginfo_t* info, const void* context, const timespec& now, long tid)
{
    CoreWriter out(fd);
    CollectRegions();
    g_scratch.auxvLength = ReadProcFile("/proc/self/auxv", g_scratch.auxv, sizeof g_scratch.auxv);
    g_scratch.cmdlineLength = ReadProcFile("/proc/self/cmdline", g_scratch.cmdline, sizeof g_scratch.cmdline);

    elf_prstatus status;
    std::memset(&status, 0, sizeof status);
    std::uint64_t ip = 0;
    std::uint32_t machine = FillStatus(context, status, &ip);
    status.pr_info.si_signo = sig;
    status.pr_info.si_code = info ? info->si_code : 0;
    status.pr_cursig = static_cast<short>(sig);
    status.pr_pid = static_cast<pid_t>(tid);
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);

    elf_prpsinfo process;
    std::memset(&process, 0, sizeof process);
    process.pr_sname = 'R';
    process.pr_uid = ::getuid();
    process.pr_gid = ::getgid();
    process.pr_pid = ::getpid();
    process.pr_ppid = status.pr_ppid;
    process.pr_pgrp = status.pr_pgrp;
    process.pr_sid = status.pr_sid;
    std::size_t nameLength = std::strlen(g_crash.moduleName);
    std::memcpy(process.pr_fname, g_crash.moduleName,
                nameLength < sizeof process.pr_fname ? nameLength : sizeof process.pr_fname - 1);
    std::size_t argsLength = g_scratch.cmdlineLength < sizeof process.pr_psargs - 1 ? g_scratch.cmdlineLength
                                                                                     : sizeof process.pr_psargs - 1;
    for (std::size_t i = 0; i < argsLength; ++i)
        process.pr_psargs[i] = g_scratch.cmdline[i] ? g_scratch.cmdline[i] : ' ';

    siginfo_t signal;
    std::memset(&signal, 0, sizeof signal);
    if (info)
        std::memcpy(&signal, info, sizeof signal);
    signal.si_signo = sig;

    std::size_t fpregsSize = 0;
    const void* fpregs = ContextFpregs(context, &fpregsSize);
    if (fpregs)
        status.pr_fpvalid = 1;

    CrashDumpRecord record{now.tv_sec, g_crash.utcOffset, 0};
    TextBuffer infoText(g_crash.text, sizeof g_crash.text);
    infoText.Str("module=").Str(g_crash.moduleName).Str("\nexe=").Str(g_crash.exePath).Str("\n");
    // Threads that did not report their registers themselves: those the
    // kernel gave a stack pointer and program counter for, and those the
    // dump holds no registers of.
    const std::size_t threadCount = g_crash.threadCount.load();
    for (int kind = 0; kind < 2; ++kind) {
        bool any = false;
        for (std::size_t i = 0; i < threadCount; ++i) {
            const int state = g_crash.threads[i].filled.load();
            if (state == kSnapshotFromSignal || (kind == 0) != (state == kSnapshotFromKernel))
                continue;
            infoText.Str(any ? " " : kind == 0 ? "threads with stack and program counter only=" : "threads without registers=")
                .Dec(g_crash.threads[i].tid.load());
            any = true;
        }
        if (any)
            infoText.Str("\n");
    }

    const int frameCount = g_crash.frameCount;
    std::uint64_t frames[kMaxFrames];
    for (int i = 0; i < frameCount; ++i)
        frames[i] = reinterpret_cast<std::uintptr_t>(g_crash.frames[i]);
    std::size_t framesSize = static_cast<std::size_t>(frameCount) * sizeof frames[0];

    // The other threads that answered, each with its own status note (and
    // floating-point note) after everything of the crashing thread's.
    std::size_t threadNotesSize = 0;
    for (std::size_t i = 0; i < threadCount; ++i) {
        const ThreadSnapshot& t = g_crash.threads[i];
        if (!HasSnapshot(t))
            continue;
        threadNotesSize += NoteSize("CORE", sizeof t.status);
#if defined(__x86_64__)
        if (t.hasFpregs)
            threadNotesSize += NoteSize("CORE", sizeof t.fpregs);
#endif
    }
    std::size_t notesSize = threadNotesSize + NoteSize("CORE", sizeof status) + NoteSize("CORE", sizeof process) +
                            NoteSize("CORE", sizeof signal) + NoteSize("CORE", g_scratch.auxvLength) +
                            (fpregs ? NoteSize("CORE", fpregsSize) : 0) + NoteSize("CORE", FileNoteSize()) +
                            NoteSize(kCrashNoteOwner, sizeof record) +
                            NoteSize(kCrashNoteOwner, infoText.Length()) +
                            NoteSize(kCrashNoteOwner, g_scratch.mapsLength) + NoteSize(kCrashNoteOwner, framesSize);

    const std::size_t headerCount = 1 + g_scratch.regionCount;
    const std::uint64_t notesAt = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    std::uint64_t dataAt = AlignUp(notesAt + notesSize, g_crash.pageSize);
    // Segments without bytes in the file still get the offset where they
    // would start, as debuggers expect.
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        DumpRegion& r = g_scratch.regions[i];
        r.dumpOffset = dataAt;
        if (r.dumped)
            dataAt += r.end - r.start;
    }

    Elf64_Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = ELFCLASS64;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
#else
    ehdr.e_ident[EI_DATA] = ELFDATA2MSB;
#endif
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
    ehdr.e_type = ET_CORE;
    ehdr.e_machine = static_cast<Elf64_Half>(machine);
    ehdr.e_version = EV_CURRENT;
    ehdr.e_phoff = sizeof(Elf64_Ehdr);
    ehdr.e_ehsize = sizeof(Elf64_Ehdr);
    ehdr.e_phentsize = sizeof(Elf64_Phdr);
    ehdr.e_phnum = headerCount < PN_XNUM ? static_cast<Elf64_Half>(headerCount) : PN_XNUM;
    out.Write(&ehdr, sizeof ehdr);
    if (ehdr.e_phnum == PN_XNUM)
        return;  // more mappings than the short header can count; not written

    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = notesAt;
    note.p_filesz = notesSize;
    note.p_align = 4;
    out.Write(&note, sizeof note);
    for (std::size_t i = 0; i < g_scratch.regionCount; ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_flags = r.flags;
        load.p_offset = r.dumpOffset;
        load.p_vaddr = r.start;
        load.p_memsz = r.end - r.start;
        load.p_filesz = r.dumped ? load.p_memsz : 0;
        load.p_align = g_crash.pageSize;
        out.Write(&load, sizeof load);
    }

    out.Note("CORE", NT_PRSTATUS, &status, sizeof status);
    out.Note("CORE", NT_PRPSINFO, &process, sizeof process);
    out.Note("CORE", kNoteSiginfo, &signal, sizeof signal);
    out.Note("CORE", NT_AUXV, g_scratch.auxv, g_scratch.auxvLength);
    if (fpregs)
        out.Note("CORE", NT_FPREGSET, fpregs, fpregsSize);
    WriteFileNote(out);
    out.Note(kCrashNoteOwner, kCrashNoteRecord, &record, sizeof record);
    out.Note(kCrashNoteOwner, kCrashNoteInfo, infoText.Data(), infoText.Length());
    // The memory map before the unwinder's frames: it is what makes the rest
    // readable.
    out.Note(kCrashNoteOwner, kCrashNoteMaps, g_scratch.maps, g_scratch.mapsLength);
    out.Note(kCrashNoteOwner, kCrashNoteBacktrace, frames, framesSize);
    for (std::size_t i = 0; i < threadCount; ++i) {
        const ThreadSnapshot& t = g_crash.threads[i];
        if (!HasSnapshot(t))
            continue;
        out.Note("CORE", NT_PRSTATUS, &t.status, sizeof t.status);
#if defined(__x86_64__)
        if (t.hasFpregs)
            out.Note("CORE", NT_FPREGSET, &t.fpregs, sizeof t.fpregs);
#endif
    }

    for (std::size_t i = 0; i < g_scratch.regionCount && out.Ok(); ++i) {
        const DumpRegion& r = g_scratch.regions[i];
        if (!r.dumped)
            continue;
        if (r.residentOnly)
            WriteResidentPages(out, r);
        else
            out.Memory(r.start, r.end - r.start, r.dumpOffset, g_crash.pageSize);
    }
    // Holes at the end (pages not read) still belong to the file: a complete
    // dump reaches its last segment's end.
    if (out.Ok())
        ::syscall(SYS_ftruncate, fd, static_cast<off_t>(dataAt));
}

// Creates every folder along the path, ignoring failures (most exist).
void CreateFolderChain(char* path)
{
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        SysMkdir(path);
        *p = '/';
    }
    SysMkdir(path);
}

void WriteCrashDump(int sig, siginfo_t* info, void* context)
{
    // A file view whose file was cut under it is no crash: the view takes
    // zeros where the file's pages were, and the read goes on.
    if (sig == SIGBUS && RepairFileViewFault(info))
        return;
    if (g_crash.entered.exchange(1) != 0) {
        // Another thread is writing the dump; it ends the process.
        for (;;)
            ::pause();
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGALRM, &dfl, nullptr);
    ::alarm(kWatchdogSeconds);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long tid = ::syscall(SYS_gettid);

    TextBuffer line(g_crash.text, sizeof g_crash.text);
    line.Str(g_crash.moduleName).Str(": fatal signal ").Dec(sig).Str(" (").Str(SignalName(sig)).Str(")");
    if (info && (sig == SIGSEGV || sig == SIGBUS))
        line.Str(" at ").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr));

    int fd = -1;
    char folder[kCrashPathLimit + 1];
    std::memcpy(folder, g_crash.dumpFolder, sizeof folder);
    if (g_crash.folderTooLong) {
        line.Str("; no crash dump: folder name too long");
    } else if (!std::strchr(folder, '/')) {
        line.Str("; no crash dump: no folder");
    } else if (!FormatCrashDumpPath(g_crash.dumpPath, sizeof g_crash.dumpPath, folder, g_crash.moduleName,
                                    CrashCivilTimeAt(now.tv_sec, g_crash.utcOffset))) {
        line.Str("; no crash dump: file name too long");
    } else {
        CreateFolderChain(folder);
        fd = SysOpen(g_crash.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            line.Str("; no crash dump: cannot create ").Str(g_crash.dumpPath).Str(" (errno ").Dec(errno).Str(")");
        else
            line.Str("; writing crash dump ").Str(g_crash.dumpPath);
    }
    line.Str("\n");
    WriteAll(STDERR_FILENO, line.Data(), line.Length());

    if (fd >= 0) {
        // The unwinder may take the loader's lock: walk the stack before the
        // other threads (one of which may hold it) are stopped.
        g_crash.frameCount = ::backtrace(g_crash.frames, kMaxFrames);
        if (g_crash.frameCount < 0)
            g_crash.frameCount = 0;
        SnapshotOtherThreads(tid);
        WriteDump(fd, sig, info, context, now, tid);
        SysClose(fd);
    }

    // Let the default action end the process: a fault re-executes and
    // faults again, anything else arrives as soon as the handler returns.
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Maps a stack and makes it the thread's alternate signal stack; nullptr
// when either fails. The previous one goes to `previous` when given.
void* InstallAltStack(stack_t* previous)
{
    void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return nullptr;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, previous) != 0) {
        ::munmap(stack, kAltStackSize);
        return nullptr;
    }
    return stack;
}

void CopyText(char* out, std::size_t size, const char* text)
{
    std::size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

std::string ExpandCrashFolderText(const std::string& text)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('%', i);
        std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            result += text.substr(i);
            break;
        }
        result += text.substr(i, open - i);
        std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!value && (name == "TEMP" || name == "TMP")) {
            value = std::getenv("TMPDIR");
            if (!value || !*value)
                value = "/tmp";
        }
        if (value) {
            result += value;
            i = close + 1;
        } else {
            result += text.substr(open, close - open + 1);  // unknown names stay as written
            i = close + 1;
        }
    }
    return result;
}

CrashCivilTime CrashCivilTimeAt(std::int64_t unixSeconds, std::int32_t utcOffset)
{
    std::int64_t t = unixSeconds + utcOffset;
    std::int64_t days = t / 86400;
    std::int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Days since 1970-01-01 to a proleptic Gregorian date.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    CrashCivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>(secs / 60 % 60);
    c.second = static_cast<int>(secs % 60);
    return c;
}

bool FormatCrashDumpPath(char* out, std::size_t size, const char* folder, const char* module,
                         const CrashCivilTime& when)
{
    if (size == 0)
        return false;
    std::size_t limit = size < kCrashPathLimit + 1 ? size : kCrashPathLimit + 1;
    TextBuffer name(out, limit);
    name.Str(folder);
    std::size_t folderLength = std::strlen(folder);
    if (folderLength == 0 || folder[folderLength - 1] != '/')
        name.Str("/");
    name.Str(module).Str("_").Dec(when.year).Dec(when.month, 2).Dec(when.day, 2);
    name.Dec(when.hour, 2).Dec(when.minute, 2).Dec(when.second, 2).Str(".dmp");
    if (name.Overflowed()) {
        out[0] = 0;
        return false;
    }
    return true;
}

CrashAltStack::CrashAltStack()
{
    stack_t previous{};
    m_stack = InstallAltStack(&previous);
    m_previousStack = previous.ss_sp;
    m_previousSize = previous.ss_size;
    m_previousFlags = previous.ss_flags & SS_DISABLE;
}

CrashAltStack::~CrashAltStack()
{
    if (!m_stack)
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_stack || (current.ss_flags & SS_ONSTACK))
        return;  // replaced meanwhile, or in use: leave the mapping alone
    stack_t previous{};
    previous.ss_sp = m_previousStack;
    previous.ss_size = m_previousSize;
    previous.ss_flags = m_previousFlags;
    if (::sigaltstack(&previous, nullptr) == 0)
        ::munmap(m_stack, kAltStackSize);
}

bool CrashSignalHandlerInstalled() { return g_crash.installed.load(); }

bool InstallCrashSignalHandler(const char* folder)
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (g_crash.installed.load())
        return true;

    long page = ::sysconf(_SC_PAGESIZE);
    g_crash.pageSize = page > 0 ? static_cast<std::uint64_t>(page) : 4096;

    ssize_t n = ::readlink("/proc/self/exe", g_crash.exePath, sizeof g_crash.exePath - 1);
    g_crash.exePath[n > 0 ? n : 0] = 0;
    const char* slash = std::strrchr(g_crash.exePath, '/');
    CopyText(g_crash.moduleName, sizeof g_crash.moduleName, slash ? slash + 1 : g_crash.exePath);
    if (char* dot = std::strrchr(g_crash.moduleName, '.'); dot && dot != g_crash.moduleName)
        *dot = 0;

    std::string dumpFolder = ExpandCrashFolderText(folder ? folder : "%TEMP%");
    if (dumpFolder.empty() && slash)
        dumpFolder.assign(g_crash.exePath, static_cast<std::size_t>(slash - g_crash.exePath));
    g_crash.folderTooLong = dumpFolder.size() > kCrashPathLimit;
    CopyText(g_crash.dumpFolder, sizeof g_crash.dumpFolder, g_crash.folderTooLong ? "" : dumpFolder.c_str());

    std::time_t t = std::time(nullptr);
    std::tm local{};
    g_crash.utcOffset = ::localtime_r(&t, &local) ? static_cast<std::int32_t>(local.tm_gmtoff) : 0;

    // The first backtrace() loads the unwinder; do it now, not in the handler.
    ::backtrace(g_crash.frames, 1);

    InstallAltStack(nullptr);  // kept for the life of the process
    struct sigaction sa {};
    sa.sa_sigaction = WriteCrashDump;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kFatalSignals)
        if (::sigaction(sig, &sa, nullptr) != 0)
            return false;
    // The other threads' registers: a real-time signal far from the ones
    // libraries take from the bottom of the range. Without it a dump holds
    // the crashing thread alone.
    struct sigaction snapshot {};
    snapshot.sa_sigaction = SnapshotThread;
    snapshot.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&snapshot.sa_mask);
    const int snapshotSignal = SIGRTMAX - 3;
    struct sigaction previous {};
    if (::sigaction(snapshotSignal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL &&
        ::sigaction(snapshotSignal, &snapshot, nullptr) == 0)
        g_crash.snapshotSignal = snapshotSignal;
    g_crash.installed.store(true);
    return true;
}

}  // namespace platform
