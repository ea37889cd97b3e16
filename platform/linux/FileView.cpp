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
// entry is a few lock-free atomics. An entry's range is published once the
// file is mapped there and withdrawn before it is unmapped, each time inside
// an odd generation, so the handler never pairs one view's begin with
// another's end; a view is unmapped only when no reader uses it, so no fault
// can be on its way to a range being withdrawn.
struct GuardedRange {
    std::atomic<std::uint32_t> generation{0};  // odd while begin and end change
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    // The lowest page given zeros since the view was last the file's; `end`
    // when none was.
    std::atomic<std::uintptr_t> zeroFrom{0};
    std::atomic<std::uint32_t> repairs{0};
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

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the ranges without a lock");

// A signal the views do not take goes where it would have gone without
// their handler: to the handler that was there before, or to the default
// action, which ends the process (killed by the signal, as before).
void PassOn(int sig, siginfo_t* info, void* context)
{
    const bool fromKernel = info && info->si_code > 0;
    // sa_handler and sa_sigaction share their storage: SIG_DFL and SIG_IGN
    // read the same through either.
    const auto handler = g_previous.sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN) {
        if (g_previous.sa_flags & SA_SIGINFO)
            g_previous.sa_sigaction(sig, info, context);
        else
            handler(sig);
        return;
    }
    // An ignored signal that a program sent stays ignored; the kernel does
    // not let a fault be ignored.
    if (handler == SIG_IGN && !fromKernel)
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    // A fault runs its access again on return and faults again; a sent
    // signal is sent again, and arrives once this handler has returned.
    if (!fromKernel)
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), sig);
}

void OnBusError(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (!RepairFileViewFault(info))
        PassOn(sig, info, context);
    errno = savedErrno;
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

void PublishRange(GuardedRange& range, std::uintptr_t begin, std::uintptr_t end)
{
    range.generation.fetch_add(1);
    range.end.store(end);
    range.begin.store(begin);
    range.zeroFrom.store(end);
    range.repairs.store(0);
    range.generation.fetch_add(1);
}

int TakeRange(std::uintptr_t begin, std::uintptr_t end)
{
    for (int i = 0; i < kMaxViews; ++i) {
        bool free = false;
        if (!g_ranges[i].taken.compare_exchange_strong(free, true))
            continue;
        int used = g_rangesUsed.load();
        while (used < i + 1 && !g_rangesUsed.compare_exchange_weak(used, i + 1)) {}
        PublishRange(g_ranges[i], begin, end);
        return i;
    }
    return -1;
}

// The range holding an address, read consistently; false for none.
bool FindRange(std::uintptr_t address, GuardedRange*& found, std::uintptr_t& end)
{
    const int used = g_rangesUsed.load();
    for (int i = 0; i < used; ++i) {
        GuardedRange& range = g_ranges[i];
        const std::uint32_t generation = range.generation.load();
        if (generation & 1)
            continue;  // being published or withdrawn: no reader is inside it
        const std::uintptr_t begin = range.begin.load();
        const std::uintptr_t rangeEnd = range.end.load();
        if (range.generation.load() != generation)
            continue;
        if (begin != 0 && address >= begin && address < rangeEnd) {
            found = &range;
            end = rangeEnd;
            return true;
        }
    }
    return false;
}

FileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Maps the file's bytes from `from` to `end` of a view starting at `begin`
// again, over the zero pages there. The anchor (a shared mapping of the
// file's first page) is duplicated: mremap with an old size of 0 makes a new
// mapping of the same file, here as long as the view's file pages, and the
// part wanted is moved into place. No descriptor is needed, and the file is
// the view's whatever became of its name.
bool MapFileAgain(void* anchor, std::uintptr_t begin, std::uintptr_t from, std::uintptr_t end)
{
    const std::size_t head = from - begin;
    const std::size_t length = end - from;
    void* copy = ::mremap(anchor, 0, head + length, MREMAP_MAYMOVE);
    if (copy == MAP_FAILED)
        return false;
    void* tail = static_cast<std::uint8_t*>(copy) + head;
    const bool moved =
        ::mremap(tail, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(from)) != MAP_FAILED;
    if (head != 0)
        ::munmap(copy, head);
    if (!moved)
        ::munmap(tail, length);
    return moved;
}

}  // namespace

bool RepairFileViewFault(const siginfo_t* info)
{
    // Only an access to a file page the file no longer has: the kernel says
    // so with BUS_ADRERR (a program sending the signal cannot).
    if (!info || info->si_signo != SIGBUS || info->si_code != BUS_ADRERR)
        return false;
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    GuardedRange* range = nullptr;
    std::uintptr_t end = 0;
    bool repaired = false;
    if (FindRange(address, range, end)) {
        // Zero pages over the file's from the faulting page on: the file has
        // no bytes there any more. The system call itself, not the library's
        // wrapper, which a sanitizer may intercept.
        const std::uintptr_t page = address & ~(g_pageSize - 1);
        const long result =
            ::syscall(SYS_mmap, page, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (result != -1) {
            std::uintptr_t lowest = range->zeroFrom.load();
            while (page < lowest && !range->zeroFrom.compare_exchange_weak(lowest, page)) {}
            range->repairs.fetch_add(1);
            repaired = true;
        }
    }
    errno = savedErrno;
    return repaired;
}

bool IdentifyFile(const std::string& path, FileIdentity& identity)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = IdentityOf(st);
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
    const FileIdentity identity = IdentityOf(st);
    const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
    if (size > 0) {
        const std::uint64_t filePages = (size + g_pageSize - 1) & ~std::uint64_t(g_pageSize - 1);
        const std::uint64_t length = filePages + g_pageSize;
        if (length < size || length > SIZE_MAX) {
            ::close(fd);
            return false;
        }
        // Zero pages for the whole view first, then the file over them, and
        // the anchor apart. Shared, read-only: only a shared mapping can be
        // duplicated, and nothing is ever written through either.
        void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (view == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        void* anchor = MAP_FAILED;
        if (::mmap(view, size, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED)
            anchor = ::mmap(nullptr, g_pageSize, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        const auto begin = reinterpret_cast<std::uintptr_t>(view);
        const int slot = anchor == MAP_FAILED ? -1 : TakeRange(begin, begin + filePages);
        if (slot < 0) {
            if (anchor != MAP_FAILED)
                ::munmap(anchor, g_pageSize);
            ::munmap(view, length);
            return false;
        }
        m_data = static_cast<std::uint8_t*>(view);
        m_length = length;
        m_slot = slot;
        m_anchor = anchor;
    } else {
        ::close(fd);
    }
    m_path = path;
    m_size = size;
    m_identity = identity;
    m_open = true;
    return true;
}

void FileView::Close()
{
    if (m_slot >= 0)
        PublishRange(g_ranges[m_slot], 0, 0);
    if (m_data)
        ::munmap(m_data, m_length);
    if (m_slot >= 0)
        g_ranges[m_slot].taken.store(false);
    if (m_anchor)
        ::munmap(m_anchor, g_pageSize);
    m_anchor = nullptr;
    m_path.clear();
    m_data = nullptr;
    m_size = 0;
    m_length = 0;
    m_slot = -1;
    m_identity = {};
    m_open = false;
}

bool FileView::WasCut() const
{
    return Repairs() != 0;
}

std::uint32_t FileView::Repairs() const
{
    return m_slot >= 0 ? g_ranges[m_slot].repairs.load() : 0;
}

bool FileView::RestoreCutPages() const
{
    if (m_slot < 0)
        return true;
    GuardedRange& range = g_ranges[m_slot];
    const std::uintptr_t begin = range.begin.load();
    const std::uintptr_t end = range.end.load();
    const std::uintptr_t from = range.zeroFrom.load();
    if (from >= end)
        return true;
    // The file again, where it has bytes still or again; where it has none,
    // the next read faults and is repaired anew.
    if (!MapFileAgain(m_anchor, begin, from, end))
        return false;
    range.zeroFrom.store(end);
    return true;
}

int FileView::Reopen() const
{
    struct stat st {};
    const int fd = OpenRegularFileForReading(m_path, &st);
    if (fd >= 0 && IdentityOf(st) == m_identity)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

FileViewRead::FileStamp FileViewRead::Stamp() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// An empty view (no bytes, no mapping) has nothing a read could meet.
FileViewRead::FileViewRead(const FileView* view, Check check)
    : m_view(view && view->Data() ? view : nullptr), m_check(check)
{
    if (!m_view)
        return;
    m_repairs = m_view->Repairs();
    // Zero pages that could not be mapped over read as zeros without a
    // fault: the read cannot be told whether it found them, so it is told
    // that it did.
    m_beganCut = !m_view->RestoreCutPages();
    if (m_check == Check::FaultsOrFile) {
        m_fd = m_view->Reopen();
        m_before = Stamp();
        if (m_fd >= 0)
            m_tail = Tail();
    }
}

FileViewRead::~FileViewRead()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_view)
        m_view->RestoreCutPages();
}

bool FileViewRead::MetCut() const
{
    if (!m_view)
        return false;
    if (m_beganCut || m_view->Repairs() != m_repairs)
        return true;
    if (m_check == Check::Faults || m_fd < 0)
        return false;
    // The view's bytes all in the file at both ends of the read, and either
    // untouched or only followed by more (a recording, a download): the
    // bytes the read used are the file's. A change that did not grow the file
    // wrote over its bytes or cut and refilled it; one that grew it from
    // below the view's end wrote the view's last bytes anew.
    const auto size = static_cast<std::int64_t>(m_view->Size());
    const FileStamp now = SettledStamp();
    if (m_before.size < size || now.size < size)
        return true;
    if (now == m_before)
        return false;
    return !GrewSinceStart(now) || Tail() != m_tail || m_view->Repairs() != m_repairs;
}

FileViewRead::FileStamp FileViewRead::SettledStamp() const
{
    // A search for data takes the lock on the file that a write holds from
    // setting the file's time to setting its size (ext4, XFS, Btrfs, tmpfs):
    // it returns once the write under way has ended.
    ::lseek(m_fd, 0, SEEK_DATA);
    return Stamp();
}

bool FileViewRead::GrewSinceStart(FileStamp now) const
{
    // A write that grows the file sets its time first, and a look between
    // the two sees the file changed but not grown: look again until the
    // file has grown (an append), or looks the same twice (it was written
    // without growing), or keeps changing without growing.
    for (int look = 0; look < 8; ++look) {
        if (now.size > m_before.size)
            return true;
        const FileStamp again = SettledStamp();
        if (again == now)
            return false;
        now = again;
    }
    return now.size > m_before.size;
}

std::vector<std::uint8_t> FileViewRead::Tail() const
{
    const std::uint64_t size = m_view->Size();
    const std::uint64_t length = size < kTail ? size : kTail;
    const std::uint8_t* end = m_view->Data() + size;
    return std::vector<std::uint8_t>(end - length, end);
}

}  // namespace platform
