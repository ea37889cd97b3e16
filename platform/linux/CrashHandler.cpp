#include "platform/CrashHandler.h"
#include "platform/CrashDumpFormat.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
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
    char io[65536] = {};
    unsigned char residency[kResidencyBatch] = {};
    void* frames[kMaxFrames] = {};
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

class DumpWriter {
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}

    bool Ok() const { return m_ok; }

    bool Write(const void* data, std::size_t size)
    {
        if (m_ok && !WriteAll(m_fd, data, size))
            m_ok = false;
        if (m_ok)
            m_offset += size;
        return m_ok;
    }

    bool Section(CrashSection type, std::uint64_t size)
    {
        m_sectionStart = m_offset;
        CrashSectionHeader h{static_cast<std::uint32_t>(type), 0, size};
        return Write(&h, sizeof h);
    }

    // Fixes the size of the section begun last, once its payload is written.
    void CloseSection()
    {
        if (!m_ok)
            return;
        std::uint64_t size = m_offset - m_sectionStart - sizeof(CrashSectionHeader);
        if (SysPwrite(m_fd, &size, sizeof size, m_sectionStart + offsetof(CrashSectionHeader, size)) != sizeof size)
            m_ok = false;
    }

    // Copies process memory into the file. The kernel reads it for us, so a
    // page that vanished meanwhile gives EFAULT instead of a second fault;
    // such pages are written as zeros to keep the section's size.
    bool Memory(std::uintptr_t address, std::uint64_t size, std::uint64_t pageSize)
    {
        static const char zeros[65536] = {};
        while (m_ok && size > 0) {
            std::size_t chunk = size > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(size);
            long n = SysWrite(m_fd, reinterpret_cast<const void*>(address), chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EFAULT) {
                std::uint64_t toPage = pageSize - (address % pageSize);
                std::size_t fill = static_cast<std::size_t>(toPage < size ? toPage : size);
                if (fill > sizeof zeros)
                    fill = sizeof zeros;
                if (!Write(zeros, fill))
                    return false;
                address += fill;
                size -= fill;
                continue;
            }
            if (n <= 0) {
                m_ok = false;
                return false;
            }
            address += static_cast<std::uint64_t>(n);
            size -= static_cast<std::uint64_t>(n);
            m_offset += static_cast<std::uint64_t>(n);
        }
        return m_ok;
    }

private:
    int m_fd;
    bool m_ok = true;
    std::uint64_t m_offset = 0;
    std::uint64_t m_sectionStart = 0;
};

void WriteMemorySection(DumpWriter& out, std::uintptr_t start, std::uint64_t size)
{
    std::uint64_t address = start;
    if (out.Section(CrashSection::Memory, sizeof address + size) && out.Write(&address, sizeof address))
        out.Memory(start, size, g_crash.pageSize);
}

// Large regions: only the runs of resident pages; a batch that mincore()
// refuses (unmapped meanwhile) is skipped.
void WriteResidentPages(DumpWriter& out, std::uintptr_t start, std::uintptr_t end)
{
    const std::uint64_t page = g_crash.pageSize;
    for (std::uintptr_t batch = start; batch < end && out.Ok();) {
        std::uint64_t pages = (end - batch) / page;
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
                WriteMemorySection(out, batch + first * page, (i - first) * page);
            }
        }
        batch = batchEnd;
    }
}

std::uint64_t ParseHex(const char*& p)
{
    std::uint64_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else
            return v;
    }
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
void DumpRegionOfLine(DumpWriter& out, const char* line)
{
    const char* p = line;
    std::uint64_t start = ParseHex(p);
    if (*p++ != '-')
        return;
    std::uint64_t end = ParseHex(p);
    if (*p++ != ' ' || end <= start)
        return;
    const char* perms = p;
    for (int i = 0; i < 4; ++i)
        if (!p[i])
            return;
    p += 4;
    for (int field = 0; field < 2; ++field) {  // offset, device
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    bool anonymous = (*p == '0' && (p[1] == ' ' || p[1] == 0));
    // Private writable memory, and shared memory that is not a file (device
    // mappings are left alone: reading them may have side effects).
    if (perms[0] != 'r' || perms[1] != 'w' || !(perms[3] == 'p' || anonymous))
        return;
    if (end - start >= kReservationSize)
        return;
    if (end - start <= kWholeRegionLimit)
        WriteMemorySection(out, start, end - start);
    else
        WriteResidentPages(out, start, end);
}

// Reads /proc/self/maps again and dumps the regions it lists. Lines are cut
// to the line buffer; only their first fields matter here.
void WriteWritableMemory(DumpWriter& out)
{
    int maps = SysOpen("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char line[256];
    std::size_t used = 0;
    long n;
    while (out.Ok() && ((n = SysRead(maps, g_crash.io, sizeof g_crash.io)) > 0 || (n < 0 && errno == EINTR))) {
        for (long i = 0; i < n && out.Ok(); ++i) {
            char c = g_crash.io[i];
            if (c == '\n') {
                line[used] = 0;
                DumpRegionOfLine(out, line);
                used = 0;
            } else if (used + 1 < sizeof line) {
                line[used++] = c;
            }
        }
    }
    SysClose(maps);
}

void WriteMaps(DumpWriter& out)
{
    int maps = SysOpen("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (!out.Section(CrashSection::Maps, 0) || maps < 0) {
        out.CloseSection();
        if (maps >= 0)
            SysClose(maps);
        return;
    }
    long n;
    while ((n = SysRead(maps, g_crash.io, sizeof g_crash.io)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && !out.Write(g_crash.io, static_cast<std::size_t>(n)))
            break;
    SysClose(maps);
    out.CloseSection();
}

std::uint32_t MachineRegisters(const void* context, std::uint64_t* words, int capacity, int* count,
                               std::uint64_t* ip)
{
    *count = 0;
    *ip = 0;
    if (!context)
        return kCrashMachineUnknown;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    for (int i = 0; i < NGREG && i < capacity; ++i)
        words[(*count)++] = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i]);
    *ip = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    return kCrashMachineX86_64;
#elif defined(__aarch64__)
    for (int i = 0; i < 31 && i < capacity; ++i)
        words[(*count)++] = uc->uc_mcontext.regs[i];
    if (capacity >= 34) {
        words[(*count)++] = uc->uc_mcontext.sp;
        words[(*count)++] = uc->uc_mcontext.pc;
        words[(*count)++] = uc->uc_mcontext.pstate;
    }
    *ip = uc->uc_mcontext.pc;
    return kCrashMachineAArch64;
#else
    (void)uc;
    (void)words;
    (void)capacity;
    return kCrashMachineUnknown;
#endif
}

void WriteDump(int fd, int sig, const siginfo_t* info, const void* context, const timespec& now, long tid)
{
    DumpWriter out(fd);
    std::uint64_t regs[64];
    int regCount = 0;
    std::uint64_t ip = 0;
    std::uint32_t machine = MachineRegisters(context, regs, 64, &regCount, &ip);

    CrashDumpHeader header{};
    std::memcpy(header.magic, kCrashDumpMagic, sizeof header.magic);
    header.version = kCrashDumpVersion;
    header.headerSize = sizeof header;
    header.signal = static_cast<std::uint32_t>(sig);
    header.code = info ? info->si_code : 0;
    header.faultAddress = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    header.instructionPointer = ip;
    header.pid = static_cast<std::uint32_t>(::getpid());
    header.tid = static_cast<std::uint32_t>(tid);
    header.time = now.tv_sec;
    header.utcOffset = g_crash.utcOffset;
    header.machine = machine;
    out.Write(&header, sizeof header);

    TextBuffer infoText(g_crash.text, sizeof g_crash.text);
    infoText.Str("module=").Str(g_crash.moduleName).Str("\nexe=").Str(g_crash.exePath).Str("\n");
    if (out.Section(CrashSection::Info, infoText.Length()))
        out.Write(infoText.Data(), infoText.Length());

    if (out.Section(CrashSection::Registers, static_cast<std::uint64_t>(regCount) * sizeof regs[0]))
        out.Write(regs, static_cast<std::size_t>(regCount) * sizeof regs[0]);

    // The memory map first: it is what makes the rest readable, and the
    // unwinder below is the one step that could block.
    WriteMaps(out);

    int frames = ::backtrace(g_crash.frames, kMaxFrames);
    if (frames < 0)
        frames = 0;
    if (out.Section(CrashSection::Backtrace, static_cast<std::uint64_t>(frames) * sizeof(std::uint64_t)))
        for (int i = 0; i < frames; ++i) {
            std::uint64_t address = reinterpret_cast<std::uintptr_t>(g_crash.frames[i]);
            out.Write(&address, sizeof address);
        }

    WriteWritableMemory(out);
    out.Section(CrashSection::End, 0);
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
    g_crash.installed.store(true);
    return true;
}

}  // namespace platform
