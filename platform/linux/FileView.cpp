#include "platform/FileView.h"

#include "platform/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The guarded ranges: read by the signal handler without a lock, so each
// entry is a few lock-free atomics. An entry's range is published (end,
// then begin) once the file is mapped there, and withdrawn (begin first)
// before it is unmapped; a view is unmapped only when no reader uses it, so
// no fault can be on its way to a range being withdrawn.
struct GuardedRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> taken{false};
};

// Views open at once in the whole process; more are refused as a file that
// cannot be opened.
constexpr int kMaxViews = 4096;
GuardedRange g_ranges[kMaxViews];
std::atomic<int> g_rangesUsed{0};  // entries at or above it were never taken
std::uintptr_t g_pageSize = 4096;
struct sigaction g_previous {};
std::once_flag g_installed;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the ranges without a lock");

void OnBusError(int sig, siginfo_t* info, void* context)
{
    if (RepairFileViewFault(info))
        return;
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: the faulting access runs again and faults again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &dfl, nullptr);
}

void InstallHandler()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_pageSize = static_cast<std::uintptr_t>(page);
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

int TakeRange(std::uintptr_t begin, std::uintptr_t end)
{
    for (int i = 0; i < kMaxViews; ++i) {
        bool free = false;
        if (!g_ranges[i].taken.compare_exchange_strong(free, true))
            continue;
        int used = g_rangesUsed.load();
        while (used < i + 1 && !g_rangesUsed.compare_exchange_weak(used, i + 1)) {}
        g_ranges[i].cut.store(false);
        g_ranges[i].end.store(end);
        g_ranges[i].begin.store(begin);
        return i;
    }
    return -1;
}

void ReleaseRange(int slot)
{
    g_ranges[slot].begin.store(0);
    g_ranges[slot].end.store(0);
}

}  // namespace

bool RepairFileViewFault(const siginfo_t* info)
{
    if (!info || info->si_signo != SIGBUS)
        return false;
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const int used = g_rangesUsed.load();
    bool repaired = false;
    for (int i = 0; i < used && !repaired; ++i) {
        const std::uintptr_t begin = g_ranges[i].begin.load();
        if (begin == 0 || address < begin)
            continue;
        const std::uintptr_t end = g_ranges[i].end.load();
        if (address >= end)
            continue;
        // Zero pages over the file's from the faulting page on: the file has
        // no bytes there any more. The system call itself, not the library's
        // wrapper, which a sanitizer may intercept.
        const std::uintptr_t page = address & ~(g_pageSize - 1);
        const long result =
            ::syscall(SYS_mmap, page, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (result == -1)
            break;
        g_ranges[i].cut.store(true);
        repaired = true;
    }
    errno = savedErrno;
    return repaired;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool FileView::Open(const std::string& path)
{
    Close();
    std::call_once(g_installed, InstallHandler);
    struct stat st {};
    const int fd = OpenRegularFileForReading(path, &st);
    if (fd < 0)
        return false;
    const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
    if (size > 0) {
        const std::uint64_t filePages = (size + g_pageSize - 1) & ~std::uint64_t(g_pageSize - 1);
        const std::uint64_t length = filePages + g_pageSize;
        if (length < size || length > SIZE_MAX) {
            ::close(fd);
            return false;
        }
        // Zero pages for the whole view first, then the file over them.
        void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (view == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        if (::mmap(view, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
            ::munmap(view, length);
            ::close(fd);
            return false;
        }
        const auto begin = reinterpret_cast<std::uintptr_t>(view);
        const int slot = TakeRange(begin, begin + filePages);
        if (slot < 0) {
            ::munmap(view, length);
            ::close(fd);
            return false;
        }
        m_data = static_cast<std::uint8_t*>(view);
        m_length = length;
        m_slot = slot;
    }
    ::close(fd);  // the mapping keeps the file
    m_size = size;
    m_identity = identity;
    m_open = true;
    return true;
}

void FileView::Close()
{
    if (m_slot >= 0)
        ReleaseRange(m_slot);
    if (m_data)
        ::munmap(m_data, m_length);
    if (m_slot >= 0)
        g_ranges[m_slot].taken.store(false);
    m_data = nullptr;
    m_size = 0;
    m_length = 0;
    m_slot = -1;
    m_identity = {};
    m_open = false;
}

bool FileView::WasCut() const
{
    return m_slot >= 0 && g_ranges[m_slot].cut.load();
}

}  // namespace platform
