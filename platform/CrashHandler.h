// Crash dumps: a process-wide handler for the fatal signals (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) that writes an ELF core file (layout in
// CrashDumpFormat.h) and then lets the signal's default action end the
// process.
//
// The handler runs on an alternate signal stack of the installing thread (so
// a stack overflow there is still dumped) and only makes async-signal-safe
// calls: everything that needs the heap, the environment or the time-zone
// database is worked out at installation. It prints one line to stderr
// naming the dump (or saying why none is written), then writes the dump.
// Every other thread is asked for its registers by a real-time signal
// (SIGRTMAX - 3, taken at installation when nothing else handles it): each
// stores them and stays still until the process ends, so the dump holds all
// threads' stacks as their registers describe them. A thread that has not
// answered within half a second (one that blocks the signal, as GLib's
// threads do) is given the stack pointer and program counter the kernel
// tells of a thread waiting in a system call, which is enough for a
// debugger to walk its stack; one that is running is left out. The dump's
// note names both kinds ("threads with stack and program counter only=",
// "threads without registers=", thread ids).
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The dump folder's text at most, and the dump file's full path at most, in
// bytes; longer texts are refused rather than cut.
inline constexpr std::size_t kCrashPathLimit = 260;

// Installs the handler once per process; later calls change nothing and
// return true. `folder` (UTF-8) is where dumps go, created on demand:
//   nullptr -> "%TEMP%";
//   ""      -> the executable's folder;
//   "%NAME%" parts are replaced by the environment variable (TEMP and TMP
//   fall back to $TMPDIR, then "/tmp"); unknown names stay as written.
// The dump file name is "<folder>/<module>_YYYYMMDDhhmmss.dmp" in local time,
// where <module> is the executable's file name without its extension.
// A folder text longer than kCrashPathLimit is refused: the handler is
// installed and says at the crash that no dump was written. False only when
// the handler itself could not be installed.
bool InstallCrashSignalHandler(const char* folder);

bool CrashSignalHandlerInstalled();

// Gives the calling thread an alternate signal stack of its own while the
// object lives, so that a stack overflow on that thread is dumped too (the
// thread that installed the handler has one for the life of the process;
// other threads run the handler on their own stack, which an overflow has
// used up). Create it first thing on the thread; the thread's previous
// alternate stack is restored when it goes.
class CrashAltStack {
public:
    CrashAltStack();
    ~CrashAltStack();
    CrashAltStack(const CrashAltStack&) = delete;
    CrashAltStack& operator=(const CrashAltStack&) = delete;

    bool Active() const { return m_stack != nullptr; }

private:
    void* m_stack = nullptr;
    void* m_previousStack = nullptr;
    std::size_t m_previousSize = 0;
    int m_previousFlags = 0;
};

// Local civil time, as printed in the dump file name.
struct CrashCivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Civil time of `unixSeconds` shifted by `utcOffset` seconds (no time-zone
// database; safe in a signal handler).
CrashCivilTime CrashCivilTimeAt(std::int64_t unixSeconds, std::int32_t utcOffset);

// Writes "<folder>/<module>_YYYYMMDDhhmmss.dmp" into out (zero-terminated).
// False, with out empty, when the result would not fit in `size` bytes
// or exceeds kCrashPathLimit. Safe in a signal handler.
bool FormatCrashDumpPath(char* out, std::size_t size, const char* folder, const char* module,
                         const CrashCivilTime& when);

// %NAME% expansion as applied to the folder text at installation.
std::string ExpandCrashFolderText(const std::string& text);

}  // namespace platform
