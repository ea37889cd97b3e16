// System call faults for a forked child (RunInChild): a seccomp filter that
// kills the process at the first call of a given system call (a save killed
// at that step, exactly there), and that can make unnamed temporary files
// (O_TMPFILE) unsupported, as some file systems have them. The filter stays
// with the process; call it only in a child.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace testsupport {

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// The system calls that rename a file, on this architecture.
inline std::vector<long> RenameCalls()
{
    return {
#ifdef SYS_rename
        SYS_rename,
#endif
        SYS_renameat, SYS_renameat2};
}

// False when the filter could not be installed.
inline bool InstallSyscallFaults(const std::vector<long>& killAt, bool refuseUnnamedTemporaries)
{
    std::vector<sock_filter> f;
    auto jumpIfEqual = [&](std::uint32_t value, std::uint8_t skipWhenEqual, std::uint8_t skipOtherwise) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, skipWhenEqual, skipOtherwise));
    };
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    jumpIfEqual(kAuditArch, 1, 0);
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (long call : killAt) {
        jumpIfEqual(static_cast<std::uint32_t>(call), 0, 1);
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    if (refuseUnnamedTemporaries) {
        // openat(dir, path, flags, mode): flags is argument 2 (its low word).
        jumpIfEqual(SYS_openat, 0, 3);
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, __O_TMPFILE, 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace testsupport
