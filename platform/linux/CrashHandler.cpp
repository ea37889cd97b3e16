// The fatal-signal handler: it names the crash on standard error and writes
// an ELF core dump (CrashCoreWriter) with every thread's registers
// (CrashThreadSnapshots) into the chosen folder, then lets the signal end
// the process.
#include "platform/CrashHandler.h"
#include "platform/CrashDumpFormat.h"
#include "platform/FileView.h"
#include "platform/linux/CrashAltStack.h"
#include "platform/linux/CrashCoreWriter.h"
#include "platform/linux/CrashSignalSafe.h"
#include "platform/linux/CrashState.h"
#include "platform/linux/CrashThreadSnapshots.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Everything reached from WriteCrashDump must be async-signal-safe: no heap,
// no stdio, no locks. File and memory I/O go through raw system calls so
// that no library wrapper (a sanitizer's interceptors included) inspects the
// memory being dumped.

namespace platform {
namespace crash {

CrashHandlerState g_crash;

}  // namespace crash

using namespace crash;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A handler stuck on a lock held by the dead thread (the unwinder's) must not
// leave a hung process behind.
constexpr unsigned kWatchdogSeconds = 120;

std::mutex g_installMutex;

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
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

bool CrashSignalHandlerInstalled()
{
    return g_crash.installed.load();
}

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
