/*
 * Crashes child processes in many ways with the crash handler installed, then checks the dump each
 * one leaves. Checked are its name (module name and local time stamp), the single stderr line
 * naming it, and its sections as read by CrashDumpReader and by gdb, which must show named frames
 * of this program for the crashing thread and for other threads. Further tests cover the alternate
 * signal stack object, a second install, and how folder text is taken: null, %NAME% expansion,
 * relative, empty and too long. They also cover the path formatter and the civil-time conversion
 * it uses. Most tests work in a fresh folder from MakeTempFolder and remove it at the end.
 */
#include "platform/CrashDumpReader.h"
#include "platform/CrashHandler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::CrashDumpReader;
using platform::CrashSection;

namespace {

// Gives a new, empty folder under the test directory.
fs::path MakeTempFolder()
{
    fs::create_directories(ZR5_TEST_TMP_DIR);
    std::string pattern = std::string(ZR5_TEST_TMP_DIR) + "/crash-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, zero-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    EXPECT_NE(::mkdtemp(buffer.data()), nullptr);
    return fs::path(buffer.data());
}

std::string ModuleName()
{
    // The stem of the running executable, which the handler uses as the dump name's prefix.
    return fs::read_symlink("/proc/self/exe").stem().string();
}

// A text the child builds on its heap at run time, so it can only be found
// in the dump's memory sections if the child's writable memory was dumped.
std::string MarkerFor(pid_t pid)
{
    // The parent rebuilds the same text from the child's pid, which RunInChild reports.
    return "zr5-crash-marker-" + std::to_string(static_cast<long>(pid) * 7919 + 13);
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

// Gives 14 digits in the same form as the dump name, so plain string comparison orders the stamps
// by time.
std::string LocalStamp(std::time_t t)
{
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char text[32];
    // Fourteen digits and the zero byte fit easily in 32 characters.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// Streams through every memory section looking for the text.
bool MemoryHolds(const CrashDumpReader& dump, const std::string& text)
{
    // Memory sections are read in 1 MiB pieces rather than whole.
    std::vector<char> chunk(1 << 20);
    for (const auto& s : dump.Sections()) {
        if (s.type != CrashSection::Memory)
            continue;
        std::uint64_t begin = s.offset, end = s.offset + s.size;
        for (std::uint64_t at = begin; at < end;) {
            // The last piece of a section is shorter than the buffer.
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            if (!dump.Read(at, chunk.data(), n))
                return false;
            if (std::search(chunk.begin(), chunk.begin() + static_cast<long>(n), text.begin(), text.end()) !=
                chunk.begin() + static_cast<long>(n))
                return true;
            // Ends the section once its last piece has been searched; on a last piece no longer
            // than the text, the step below would not move forward.
            if (at + n >= end)
                break;
            // The next piece starts text.size() bytes before this one's end, so a text lying
            // across the boundary is whole in one piece.
            at += n - std::min(n, text.size());  // overlap so a text across chunks is found
        }
    }
    return false;
}

// Each call puts a 512-byte volatile frame on the stack and uses it after the recursive call
// returns, so the calls cannot become a loop or a tail call and the recursion runs until the stack
// overflows.
__attribute__((noinline)) int Recurse(volatile char* previous, int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(*previous + 1);
    // depth counts up from 0, so this exit is not reached before the stack runs out.
    if (depth == -1)
        return 0;
    return Recurse(frame, depth + 1) + frame[0];
}

struct CrashCase {
    const char* name;
    int signal;
    void (*crash)();
    // Only the segfault case knows the faulting address, 16.
    bool faultAddressKnown;
};

void CrashSegv()
{
    // Address 16 lies in the first page, which is not mapped.
    int* volatile address = reinterpret_cast<int*>(16);  // hidden from the optimiser
    *address = 1;
}
void CrashAbort()
{
    std::abort();
}
void CrashFpe()
{
    std::raise(SIGFPE);
}
void CrashIll()
{
    // The table expects this trap to end the process with SIGILL.
    __builtin_trap();
}
void CrashStackOverflow()
{
    volatile char seed = 0;
    Recurse(&seed, 0);
}
void CrashBus()
{
    // Touching a mapped page past the end of a file raises SIGBUS.
    std::string path = std::string(ZR5_TEST_TMP_DIR) + "/empty-for-sigbus";
    // The file is truncated to zero length, so the mapped page has no file bytes behind it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* view = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED)
        (void)*static_cast<volatile char*>(view);
    // Reached only if the read above raised nothing, for example when the mapping failed.
    std::raise(SIGBUS);
}

// The stack overflow also ends in SIGSEGV, but with no fixed fault address.
const CrashCase kCrashCases[] = {
    {"segv", SIGSEGV, CrashSegv, true}, {"abort", SIGABRT, CrashAbort, false},
    {"fpe", SIGFPE, CrashFpe, false},   {"ill", SIGILL, CrashIll, false},
    {"bus", SIGBUS, CrashBus, false},   {"stack_overflow", SIGSEGV, CrashStackOverflow, false},
};

class CrashHandlerCase : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashHandlerCase, ChildLeavesNamedDumpWhoseSectionsParse)
{
    const CrashCase& c = GetParam();
    fs::path base = MakeTempFolder();
    fs::path folder = base / "data" / "KelvaroZr5";  // created by the handler

    std::time_t before = std::time(nullptr);
    auto child = testsupport::RunInChild([&] {
        // The marker is left on the heap on purpose, so it is still in memory when the crash
        // comes.
        std::string* marker = new std::string(MarkerFor(::getpid()));
        (void)marker;
        // Exit codes 3 and 4 mark a failed install and a surviving crash; either fails the
        // Signalled check.
        if (!platform::InstallCrashSignalHandler(folder.c_str()))
            return 3;
        c.crash();
        return 4;
    });
    // time() reads the coarse clock, which may trail the handler's precise
    // one across a second boundary.
    std::time_t after = std::time(nullptr) + 1;

    EXPECT_TRUE(child.Signalled(c.signal)) << "status " << child.status << " stderr: " << child.stderrText;

    auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u) << child.stderrText;
    std::smatch m;
    std::string name = files[0].filename().string();
    // The name is the module name, an underscore, a 14-digit local time stamp and .dmp.
    ASSERT_TRUE(std::regex_match(name, m, std::regex(ModuleName() + "_([0-9]{14})\\.dmp"))) << name;
    // The stamp must lie between the times taken around the child's run.
    EXPECT_GE(m[1].str(), LocalStamp(before));
    EXPECT_LE(m[1].str(), LocalStamp(after));

    // One line on stderr, naming the dump.
    EXPECT_EQ(std::count(child.stderrText.begin(), child.stderrText.end(), '\n'), 1) << child.stderrText;
    EXPECT_NE(child.stderrText.find("writing crash dump " + files[0].string()), std::string::npos) << child.stderrText;

    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(files[0].string())) << dump.Error();
    EXPECT_TRUE(dump.Complete());
    EXPECT_EQ(dump.Header().signal, static_cast<std::uint32_t>(c.signal));
    EXPECT_EQ(dump.Header().pid, static_cast<std::uint32_t>(child.pid));
    EXPECT_GE(dump.Header().time, before);
    EXPECT_LE(dump.Header().time, after);
    if (c.faultAddressKnown) {
        EXPECT_EQ(dump.Header().faultAddress, 16u);
    }

    const auto* info = dump.Find(CrashSection::Info);
    ASSERT_NE(info, nullptr);
    auto infoBytes = dump.Payload(*info);
    std::string infoText(infoBytes.begin(), infoBytes.end());
    EXPECT_NE(infoText.find("module=" + ModuleName() + "\n"), std::string::npos) << infoText;

    const auto* regs = dump.Find(CrashSection::Registers);
    ASSERT_NE(regs, nullptr);
#if defined(__x86_64__)
    EXPECT_EQ(dump.Header().machine, platform::kCrashMachineX86_64);
    EXPECT_EQ(regs->size, 27u * 8u);  // the general registers of a core's status note
#endif

    const auto* maps = dump.Find(CrashSection::Maps);
    ASSERT_NE(maps, nullptr);
    auto mapBytes = dump.Payload(*maps);
    std::string mapText(mapBytes.begin(), mapBytes.end());
    EXPECT_NE(mapText.find("[stack]"), std::string::npos);
    EXPECT_NE(mapText.find(ModuleName()), std::string::npos);

    // The crashing instruction lies in an executable mapping of the map.
    bool ipMapped = false;
    std::istringstream lines(mapText);
    // Each line gives start, end and the permission letters; a third letter of x marks an
    // executable mapping.
    for (std::string line; std::getline(lines, line);) {
        unsigned long long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && perms[2] == 'x' &&
            dump.Header().instructionPointer >= lo && dump.Header().instructionPointer < hi)
            ipMapped = true;
    }
    EXPECT_TRUE(ipMapped);

    const auto* frames = dump.Find(CrashSection::Backtrace);
    ASSERT_NE(frames, nullptr);
    EXPECT_GT(frames->size, 0u);
    // The backtrace section is whole 8-byte return addresses.
    EXPECT_EQ(frames->size % 8, 0u);
    // The stack walk reaches back into this test's own code.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    auto described = dump.DescribeBacktrace();
    // Every backtrace entry gets one described line.
    EXPECT_EQ(described.size(), frames->size / 8);
    EXPECT_TRUE(std::any_of(described.begin(), described.end(),
                            [&](const std::string& d) { return d.find(" " + exe + "+0x") != std::string::npos; }));

    // Finding the marker shows the child's heap was written to the dump.
    EXPECT_TRUE(MemoryHolds(dump, MarkerFor(child.pid)));
    fs::remove_all(base);
}

// Each instance is named after its case, such as segv or stack_overflow.
INSTANTIATE_TEST_SUITE_P(Signals, CrashHandlerCase, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The standard debugger opens the dump with the executable and walks the
// crashing thread's stack back through named functions of this program.
std::string GdbBacktrace(const fs::path& dump, const std::string& gdbCommand = "bt")
{
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    // -nx skips init files, -batch exits after the commands, and debuginfod is off so gdb looks
    // nothing up online. stderr joins stdout, so gdb's warnings show in failure messages.
    std::string command = "gdb -nx -batch -ex 'set debuginfod enabled off' -ex '" + gdbCommand + "' '" + exe + "' '" +
        dump.string() + "' 2>&1";
    std::string text;
    // If gdb cannot be started, the text stays empty and the checks on it fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// A global volatile pointer, so the compiler cannot see the bad address where it is used; 24 lies
// in the unmapped first page.
int* volatile g_badAddress = reinterpret_cast<int*>(24);  // hidden from the optimiser

__attribute__((noinline)) void CrashInNamedFunction(int* address)
{
    *address = 7;
}

__attribute__((noinline)) void CallerOfTheCrash()
{
    CrashInNamedFunction(g_badAddress);
    asm volatile("");  // keeps this frame: no tail call
}

TEST(CrashHandler, DebuggerShowsTheCrashingStackWithNames)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        if (!platform::InstallCrashSignalHandler(base.c_str()))
            return 3;
        CallerOfTheCrash();
        return 4;
    });
    ASSERT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;
    auto files = FilesIn(base);
    ASSERT_EQ(files.size(), 1u) << child.stderrText;

    std::string bt = GdbBacktrace(files[0]);
    EXPECT_NE(bt.find("SIGSEGV"), std::string::npos) << bt;
    std::smatch frame;
    // Frame #0 must be the faulting function, and frame #1 its caller.
    ASSERT_TRUE(std::regex_search(bt, frame, std::regex("\n#0 [^\n]*"))) << bt;
    EXPECT_NE(frame.str().find("CrashInNamedFunction"), std::string::npos) << bt;
    ASSERT_TRUE(std::regex_search(bt, frame, std::regex("\n#1 [^\n]*"))) << bt;
    EXPECT_NE(frame.str().find("CallerOfTheCrash"), std::string::npos) << bt;

    // The debugger reads the same memory: the crashing thread's fault address.
    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(files[0].string())) << dump.Error();
    // The fault address comes from the crashing thread's signal information.
    EXPECT_EQ(dump.Header().faultAddress, 24u);
    fs::remove_all(base);
}

// Written by the worker, so the main thread knows which thread to wait for.
std::atomic<pid_t> g_workerTid{0};

__attribute__((noinline)) void WorkerWaitingInNamedFunction(int fd)
{
    g_workerTid = testsupport::CurrentThreadId();
    char c;
    // Nothing is ever written to the pipe, so the read blocks until the process dies; the loop
    // resumes it if a signal interrupts it.
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {}
    asm volatile("");  // keeps this frame: no tail call
}

// Every thread is in the dump with its registers: the debugger walks the
// stack of a worker that was waiting when another thread crashed.
TEST(CrashHandler, DebuggerShowsEveryThreadsStack)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        if (!platform::InstallCrashSignalHandler(base.c_str()))
            return 3;
        int fds[2];
        if (::pipe(fds) != 0)
            return 5;
        std::thread worker([&] { WorkerWaitingInNamedFunction(fds[0]); });
        // Waits until the worker has written its thread id.
        while (g_workerTid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Crashing only once the worker sits inside read puts its named function on its stack;
        // exit code 6 marks a worker that never got there.
        if (!testsupport::WaitUntilThreadIsInSyscall(g_workerTid, SYS_read))
            return 6;
        CallerOfTheCrash();
        worker.join();
        return 4;
    });
    ASSERT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;
    auto files = FilesIn(base);
    ASSERT_EQ(files.size(), 1u) << child.stderrText;

    const std::string all = GdbBacktrace(files[0], "thread apply all bt");
    EXPECT_NE(all.find("CrashInNamedFunction"), std::string::npos) << all;
    EXPECT_NE(all.find("WorkerWaitingInNamedFunction"), std::string::npos) << all;
    // This text in gdb's per-thread output shows a second thread is in the dump.
    EXPECT_NE(all.find("Thread 2 "), std::string::npos) << all;
    // The crashing thread stays the one the debugger starts in.
    std::smatch frame;
    // A plain bt works on the thread gdb starts in.
    const std::string bt = GdbBacktrace(files[0]);
    ASSERT_TRUE(std::regex_search(bt, frame, std::regex("\n#0 [^\n]*"))) << bt;
    EXPECT_NE(frame.str().find("CrashInNamedFunction"), std::string::npos) << bt;
    fs::remove_all(base);
}

std::atomic<pid_t> g_blockerTid{0};
// Written by the spinning thread with its thread id.
std::atomic<int> g_spinnerTid{0};

__attribute__((noinline)) void WorkerBlockingSignalsInNamedFunction(int fd)
{
    g_blockerTid = testsupport::CurrentThreadId();
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {}
    asm volatile("");
}

// A thread that blocks every signal (as GLib's workers do) cannot report its
// registers; when it waits in a system call the debugger still walks its
// stack. One that blocks them and never waits is named in the dump's note.
TEST(CrashHandler, ThreadsBlockingTheSignalStillShowTheirStackOrAreNamed)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        if (!platform::InstallCrashSignalHandler(base.c_str()))
            return 3;
        int fds[2];
        if (::pipe(fds) != 0)
            return 5;
        sigset_t all;
        sigfillset(&all);
        sigset_t old;
        pthread_sigmask(SIG_BLOCK, &all, &old);  // the threads start with it
        // Both workers start with every signal blocked, since a new thread takes the mask of the
        // thread that creates it.
        std::thread blocker([&] { WorkerBlockingSignalsInNamedFunction(fds[0]); });
        std::thread spinner([] {
            // The spinner loops without ever making a system call.
            g_spinnerTid = static_cast<int>(::syscall(SYS_gettid));
            for (;;)
                asm volatile("");
        });
        // The main thread gets its own mask back, so it still takes the SIGSEGV.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        while (g_blockerTid == 0 || g_spinnerTid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!testsupport::WaitUntilThreadIsInSyscall(g_blockerTid, SYS_read))
            return 6;
        // The parent learns the spinner's thread id from this line.
        std::fprintf(stderr, "spinner=%d\n", g_spinnerTid.load());
        CallerOfTheCrash();
        blocker.join();
        spinner.join();
        return 4;
    });
    ASSERT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;
    auto files = FilesIn(base);
    ASSERT_EQ(files.size(), 1u) << child.stderrText;

    const std::string all = GdbBacktrace(files[0], "thread apply all bt");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's read interceptor finds its caller by the frame pointer,
    // which the kernel does not tell: the walk ends in the interceptor.
    EXPECT_NE(all.find("libc_read"), std::string::npos) << all;
#else
    EXPECT_NE(all.find("WorkerBlockingSignalsInNamedFunction"), std::string::npos) << all;
#endif
    EXPECT_NE(all.find("CrashInNamedFunction"), std::string::npos) << all;

    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(files[0].string())) << dump.Error();
    const auto* info = dump.Find(CrashSection::Info);
    ASSERT_NE(info, nullptr);
    const auto bytes = dump.Payload(*info);
    const std::string text(bytes.begin(), bytes.end());
    std::smatch spinner;
    ASSERT_TRUE(std::regex_search(child.stderrText, spinner, std::regex("spinner=([0-9]+)"))) << child.stderrText;
    // The spinner never waits in a system call, so the info text names it among the threads
    // without registers.
    EXPECT_NE(text.find("threads without registers=" + spinner[1].str() + "\n"), std::string::npos) << text;
    // The blocked reader falls under this heading instead.
    EXPECT_NE(text.find("threads with stack and program counter only="), std::string::npos) << text;
    fs::remove_all(base);
}

TEST(CrashHandler, WorkerThreadWithItsOwnAltStackDumpsItsStackOverflow)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        // The result is not checked; a missing dump fails the count below.
        platform::InstallCrashSignalHandler(base.c_str());
        std::thread worker([] {
            platform::CrashAltStack altStack;
            // Exit code 3 marks an alternate stack that could not be set up.
            if (!altStack.Active())
                ::_exit(3);
            CrashStackOverflow();
        });
        worker.join();
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV)) << child.status << child.stderrText;
    auto files = FilesIn(base);
    ASSERT_EQ(files.size(), 1u) << child.stderrText;
    CrashDumpReader dump;
    ASSERT_TRUE(dump.Open(files[0].string())) << dump.Error();
    EXPECT_TRUE(dump.Complete());
    // The dump's thread id is the worker's and differs from the process id.
    EXPECT_NE(dump.Header().tid, dump.Header().pid);  // not the main thread
    fs::remove_all(base);
}

TEST(CrashHandler, AltStackRestoresThePreviousOne)
{
    stack_t before{};
    ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
    {
        // While this object lives, the thread's alternate signal stack is its own; on destruction
        // the earlier one comes back.
        platform::CrashAltStack altStack;
        ASSERT_TRUE(altStack.Active());
        stack_t during{};
        ASSERT_EQ(::sigaltstack(nullptr, &during), 0);
        // An enabled stack at a new address.
        EXPECT_NE(during.ss_sp, before.ss_sp);
        EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
    }
    stack_t after{};
    ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
    EXPECT_EQ(after.ss_sp, before.ss_sp);
    EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
}

TEST(CrashHandler, SecondInstallChangesNothing)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        // Both calls return true, but only the first folder takes effect.
        bool first = platform::InstallCrashSignalHandler((base / "first").c_str());
        bool second = platform::InstallCrashSignalHandler((base / "second").c_str());
        if (!first || !second || !platform::CrashSignalHandlerInstalled())
            return 3;
        std::raise(SIGSEGV);
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;
    EXPECT_EQ(FilesIn(base / "first").size(), 1u);
    // The second folder is never created.
    EXPECT_FALSE(fs::exists(base / "second"));
    fs::remove_all(base);
}

TEST(CrashHandler, NullFolderMeansTempAndPercentNamesExpand)
{
    fs::path base = MakeTempFolder();
    // Each folder runs in its own child: null gives the TEMP folder itself, and %TEMP% is expanded
    // inside the text.
    for (const char* folder : {static_cast<const char*>(nullptr), "%TEMP%/expanded"}) {
        auto child = testsupport::RunInChild([&] {
            ::setenv("TEMP", base.c_str(), 1);
            platform::InstallCrashSignalHandler(folder);
            std::raise(SIGSEGV);
            return 4;
        });
        EXPECT_TRUE(child.Signalled(SIGSEGV)) << child.stderrText;
    }
    int dumpsInTemp = 0;
    // Only .dmp files are counted, since base also holds the expanded folder.
    for (const auto& f : FilesIn(base))
        dumpsInTemp += f.extension() == ".dmp";
    EXPECT_EQ(dumpsInTemp, 1);
    EXPECT_EQ(FilesIn(base / "expanded").size(), 1u);
    fs::remove_all(base);
}

TEST(CrashHandler, FolderWithoutSlashWritesNoDumpButStillEndsTheProcess)
{
    fs::path base = MakeTempFolder();
    auto child = testsupport::RunInChild([&] {
        // With base as the working directory, a dump written to the relative folder would show up
        // in base.
        if (::chdir(base.c_str()) != 0)
            return 2;
        // The folder text has no slash.
        platform::InstallCrashSignalHandler("relative");
        std::raise(SIGSEGV);
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV));
    EXPECT_NE(child.stderrText.find("no crash dump"), std::string::npos) << child.stderrText;
    EXPECT_TRUE(FilesIn(base).empty());
    fs::remove_all(base);
}

TEST(CrashHandler, EmptyFolderMeansTheExecutablesFolder)
{
    fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
    auto child = testsupport::RunInChild([&] {
        platform::InstallCrashSignalHandler("");
        std::raise(SIGSEGV);
        return 4;
    });
    EXPECT_TRUE(child.Signalled(SIGSEGV));
    std::smatch m;
    // The dump's path is taken from the handler's stderr line.
    ASSERT_TRUE(std::regex_search(child.stderrText, m, std::regex("writing crash dump (\\S+)"))) << child.stderrText;
    fs::path dumpFile = m[1].str();
    EXPECT_EQ(dumpFile.parent_path(), exeFolder);
    EXPECT_TRUE(fs::exists(dumpFile));
    // The dump lies beside the executable, outside the temporary folder, so it is removed on its
    // own.
    fs::remove(dumpFile);
}

TEST(CrashHandler, TooLongFolderIsRefusedNotCut)
{
    fs::path base = MakeTempFolder();
    std::string longFolder = base.string() + "/" + std::string(platform::kCrashPathLimit, 'x');
    auto child = testsupport::RunInChild([&] {
        // Install must accept the long folder, or the child would exit with 3; the refusal shows
        // only at crash time.
        if (!platform::InstallCrashSignalHandler(longFolder.c_str()))
            return 3;
        std::raise(SIGSEGV);
        return 4;
    });
    // The process still ends by the signal after the handler gives up on the dump.
    EXPECT_TRUE(child.Signalled(SIGSEGV));
    EXPECT_NE(child.stderrText.find("no crash dump"), std::string::npos) << child.stderrText;
    EXPECT_TRUE(FilesIn(base).empty());
    fs::remove_all(base);
}

// ---- naming ----------------------------------------------------------------

TEST(CrashDumpName, FormatsLocalTimeIntoTheName)
{
    struct Case {
        std::int64_t unix;
        std::int32_t offset;
        const char* expected;
    } cases[] = {
        {1804237447, 0, "/u/KelvaroZr5/kelvaro-zr5_20270305090407.dmp"},  // 2027-03-05 09:04:07 UTC
        {1804237447, 8 * 3600, "/u/KelvaroZr5/kelvaro-zr5_20270305170407.dmp"},
        {1804237447, -10 * 3600, "/u/KelvaroZr5/kelvaro-zr5_20270304230407.dmp"},  // day before
        {1709251199, 0, "/u/KelvaroZr5/kelvaro-zr5_20240229235959.dmp"},           // leap day
        {946684799, 0, "/u/KelvaroZr5/kelvaro-zr5_19991231235959.dmp"},
        {0, -1, "/u/KelvaroZr5/kelvaro-zr5_19691231235959.dmp"},
    };
    for (const auto& c : cases) {
        char out[300];
        // CrashCivilTimeAt turns Unix seconds plus an offset in seconds into local civil time, and
        // an offset of -1 at time 0 steps back across a year boundary.
        ASSERT_TRUE(platform::FormatCrashDumpPath(out, sizeof out, "/u/KelvaroZr5", "kelvaro-zr5",
                                                  platform::CrashCivilTimeAt(c.unix, c.offset)));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(CrashDumpName, TrailingSlashIsNotDoubledAndLongNamesAreRefused)
{
    // Fields run year, month, day, hour, minute, second, as the expected name shows.
    platform::CrashCivilTime t{2027, 3, 5, 9, 4, 7};
    char out[300];
    ASSERT_TRUE(platform::FormatCrashDumpPath(out, sizeof out, "/tmp/", "m", t));
    EXPECT_STREQ(out, "/tmp/m_20270305090407.dmp");

    // The whole path would be 272 characters, under the 300-byte buffer, yet it is refused and out
    // is left empty rather than cut.
    std::string folder = "/" + std::string(240, 'f');
    EXPECT_FALSE(platform::FormatCrashDumpPath(out, sizeof out, folder.c_str(), "kelvaro-zr5", t));
    EXPECT_STREQ(out, "");
    // The name needs 25 characters, which a 10-byte buffer cannot hold.
    EXPECT_FALSE(platform::FormatCrashDumpPath(out, 10, "/tmp", "m", t));
}

TEST(CrashDumpName, FolderTextExpansion)
{
    ::setenv("ZR5_TEST_FOLDER", "/data/x", 1);
    ::unsetenv("ZR5_TEST_UNSET");
    ::setenv("TEMP", "/var/tmp/t", 1);
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%ZR5_TEST_FOLDER%/KelvaroZr5", "/data/x/KelvaroZr5"},
        {"%TEMP%", "/var/tmp/t"},
        {"/a/%ZR5_TEST_UNSET%/b", "/a/%ZR5_TEST_UNSET%/b"},
        {"/a/%ZR5_TEST_UNSET%%ZR5_TEST_FOLDER%", "/a/%ZR5_TEST_UNSET%/data/x"},
        {"/no/close%here", "/no/close%here"},
        {"%%/x", "%%/x"},
        {"", ""},
    };
    // %NAME% takes the variable's value, and an unset name stays as written while scanning goes on
    // after it. A lone %, an empty %% and an empty text are left unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(platform::ExpandCrashFolderText(c.text), c.expected) << c.text;

    ::unsetenv("TEMP");
    ::setenv("TMPDIR", "/scratch", 1);
    // With TEMP unset, %TEMP% falls back to TMPDIR.
    EXPECT_EQ(platform::ExpandCrashFolderText("%TEMP%/d"), "/scratch/d");
    ::unsetenv("TMPDIR");
    // With TEMP and TMPDIR both unset, %TMP% gives /tmp.
    EXPECT_EQ(platform::ExpandCrashFolderText("%TMP%"), "/tmp");
}

}  // namespace
