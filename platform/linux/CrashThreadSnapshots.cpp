#include "platform/linux/CrashThreadSnapshots.h"

#include "platform/CrashDumpFormat.h"
#include "platform/linux/CrashProcFiles.h"
#include "platform/linux/CrashSignalSafe.h"

#include <cstring>

#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/user.h>
#if defined(__x86_64__)
#include <asm/prctl.h>
#endif
#include <unistd.h>

namespace platform::crash {

namespace {

#if defined(__x86_64__)
// The segment selectors of every 64-bit user thread (the kernel's __USER_CS
// and __USER_DS: GDT entries 6 and 5 at privilege level 3). A signal context
// may leave the data segment out, and the kernel's syscall line tells none.
constexpr unsigned long long kUserCodeSelector = 0x33;
constexpr unsigned long long kUserDataSelector = 0x2b;
#endif

// Where getdents64 puts a record's length and name (struct linux_dirent64:
// inode 8 bytes, offset 8, length 2, type 1, then the name).
constexpr long kDirentLengthAt = 16;
constexpr long kDirentNameAt = 19;

// A thread that did not answer: its stack pointer and program counter from
// the kernel, when it waits (in a system call or blocked). false when it is
// running or the file cannot be read.
bool SnapshotFromKernel(ThreadSnapshot& t)
{
    TaskSyscall line;
    if (!ReadTaskSyscall(t.tid.load(), line))
        return false;
    int empty = kSnapshotEmpty;
    if (!t.filled.compare_exchange_strong(empty, kSnapshotFilling))
        return false;
    std::memset(&t.status, 0, sizeof t.status);
    t.status.pr_pid = t.tid.load();
#if defined(__x86_64__)
    user_regs_struct r{};
    r.rip = line.programCounter;
    r.rsp = line.stackPointer;
    r.orig_rax = line.inCall ? static_cast<unsigned long long>(line.number) : ~0ull;
    if (line.inCall) {
        r.rdi = static_cast<unsigned long long>(line.args[0]);
        r.rsi = static_cast<unsigned long long>(line.args[1]);
        r.rdx = static_cast<unsigned long long>(line.args[2]);
        r.r10 = static_cast<unsigned long long>(line.args[3]);
        r.r8 = static_cast<unsigned long long>(line.args[4]);
        r.r9 = static_cast<unsigned long long>(line.args[5]);
    }
    r.cs = kUserCodeSelector;
    r.ss = kUserDataSelector;
    std::memcpy(&t.status.pr_reg, &r, sizeof r);
#elif defined(__aarch64__)
    t.status.pr_reg[31] = line.stackPointer;
    t.status.pr_reg[32] = line.programCounter;
#endif
    t.filled.store(kSnapshotFromKernel);
    return true;
}

}  // namespace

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
        r.ss = kUserDataSelector;  // older kernels leave it out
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
            unsigned short length = 0;
            std::memcpy(&length, g_crash.taskEntries + at + kDirentLengthAt, sizeof length);
            const char* name = g_crash.taskEntries + at + kDirentNameAt;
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

bool HasSnapshot(const ThreadSnapshot& t)
{
    const int state = t.filled.load();
    return state == kSnapshotFromSignal || state == kSnapshotFromKernel;
}

}  // namespace platform::crash
