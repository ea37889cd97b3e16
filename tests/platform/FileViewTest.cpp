#include "platform/FileView.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string TestPath(const std::string& name)
{
    fs::create_directories(ZR5_TEST_TMP_DIR);
    const std::string path = std::string(ZR5_TEST_TMP_DIR) + "/view-" + name;
    fs::remove(path);
    return path;
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// Whether the first view opened put the views' handler in place of `set`
// (not so when a view was opened in this process before `set` was).
bool ViewsHandlerInstalled(void (*set)(int))
{
    struct sigaction now {};
    ::sigaction(SIGBUS, nullptr, &now);
    return now.sa_handler != set;  // shares its storage with sa_sigaction
}

constexpr int kInstalledBefore = 77;

}  // namespace

// The view is the file's bytes followed by zeros; only regular files open.
TEST(FileView, ViewsRegularFilesOnly)
{
    const long page = sysconf(_SC_PAGESIZE);
    for (const std::size_t size : {std::size_t(5), std::size_t(page), std::size_t(3 * page + 17)}) {
        SCOPED_TRACE(size);
        const std::string path = TestPath("whole");
        const std::string bytes = Pattern(size);
        std::ofstream(path, std::ios::binary) << bytes;
        platform::FileView view;
        ASSERT_TRUE(view.Open(path));
        ASSERT_EQ(view.Size(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), size), bytes);
        // What a reader looking past the end (libmad's guard) finds.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()) + size, 8), std::string(8, '\0'));
        EXPECT_FALSE(view.WasCut());
        platform::FileIdentity same;
        ASSERT_TRUE(platform::IdentifyFile(path, same));
        EXPECT_TRUE(view.Identity() == same);
    }

    const std::string empty = TestPath("empty");
    std::ofstream(empty, std::ios::binary).flush();
    platform::FileView view;
    ASSERT_TRUE(view.Open(empty));
    EXPECT_EQ(view.Size(), 0u);
    EXPECT_EQ(view.Data(), nullptr);

    const std::string fifo = TestPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(view.Open(fifo));  // at once: no writer is waited for
    EXPECT_FALSE(view.Open(std::string(ZR5_TEST_TMP_DIR)));
    EXPECT_FALSE(view.Open(empty + ".missing"));
    EXPECT_FALSE(view.IsOpen());
}

// A file cut under its view: reads past the new end find zeros instead of
// faulting, the view says it was cut, and what lies before the cut is the
// file's. The pages a reader had already read stay as they were read.
TEST(FileView, FileCutUnderTheViewReadsAsZeros)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string path = TestPath("cut");
    const std::string bytes = Pattern(8 * page);
    std::ofstream(path, std::ios::binary) << bytes;
    platform::FileView view;
    ASSERT_TRUE(view.Open(path));
    const volatile std::uint8_t* data = view.Data();
    ASSERT_EQ(data[0], 'a');
    ASSERT_EQ(truncate(path.c_str(), page + 10), 0);

    EXPECT_EQ(data[5 * page], 0);
    EXPECT_TRUE(view.WasCut());
    EXPECT_EQ(data[7 * page + page - 1], 0);
    EXPECT_EQ(data[3 * page], 0);  // below the first fault: faults and is repaired anew
    EXPECT_EQ(data[page + 9], static_cast<std::uint8_t>(bytes[page + 9]));
    EXPECT_EQ(data[page + 10], 0);  // past the end within the file's last page
    EXPECT_EQ(data[7], static_cast<std::uint8_t>(bytes[7]));

    // A new view of the same file knows nothing of the old one's cut.
    platform::FileView again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_EQ(again.Size(), static_cast<std::uint64_t>(page + 10));
    EXPECT_FALSE(again.WasCut());
}

// A fault outside every view is not the views' to repair: it goes to the
// handler that was there before, and ends the process as before (here in a
// child, with a mapping of its own).
TEST(FileView, OtherBusErrorsStillEndTheProcess)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string path = TestPath("foreign");
    std::ofstream(path, std::ios::binary) << Pattern(4 * page);
    const auto child = testsupport::RunInChild([&] {
        platform::FileView view;  // the handler is installed
        if (!view.Open(path))
            return 2;
        const int fd = ::open(path.c_str(), O_RDONLY);
        auto* mapped = static_cast<volatile std::uint8_t*>(::mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
        if (mapped == MAP_FAILED || ::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0)
            return 3;
        (void)mapped[2 * page];  // beyond the end of a mapping that is no view
        return 42;
    });
    // The default action, or a sanitizer's report of the fault (its handler
    // was there before the views' one).
    EXPECT_TRUE(child.Signalled(SIGBUS) || child.stderrText.find("Sanitizer: BUS") != std::string::npos)
        << child.status << " " << child.stderrText;
    EXPECT_FALSE(child.Exited(42));
}

// A cut belongs to the read that met it: that read is told, a later read of
// the intact part is not, a later read past the cut faults anew and is told,
// and once the file has its bytes again a read finds them. Checking the file
// too, a read is told of a cut that gave it zeros without a fault (the end
// of the file's last page).
TEST(FileView, ACutIsTheReadThatMetIt)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string path = TestPath("read-cut");
    const std::string bytes = Pattern(8 * page);
    std::ofstream(path, std::ios::binary) << bytes;
    platform::FileView view;
    ASSERT_TRUE(view.Open(path));
    const volatile std::uint8_t* data = view.Data();
    ASSERT_EQ(truncate(path.c_str(), 4 * page), 0);

    using Check = platform::FileViewRead::Check;
    struct Step {
        const char* what;
        long sizeBefore;  // the file made this long first (its bytes put back), or left as it is (0)
        long offset;
        char found;  // 0: zeros
        bool cut;
        Check check;
    } steps[] = {
        {"past the cut", 0, 6 * page, 0, true, Check::Faults},
        {"the intact part", 0, page + 3, bytes[page + 3], false, Check::Faults},
        {"past the cut again", 0, 7 * page, 0, true, Check::Faults},
        {"the file put back", 8 * page, 6 * page, bytes[6 * page], false, Check::Faults},
        {"the end of the last page", 4 * page + 10, 4 * page + 10, 0, true, Check::FaultsOrFile},
        {"the intact part, file shorter", 0, 5, bytes[5], true, Check::FaultsOrFile},
        {"the intact part, faults only", 0, 5, bytes[5], false, Check::Faults},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.sizeBefore != 0) {
            std::ofstream(path, std::ios::binary) << bytes;
            ASSERT_EQ(truncate(path.c_str(), step.sizeBefore), 0);
        }
        const platform::FileViewRead read(&view, step.check);
        EXPECT_EQ(data[step.offset], static_cast<std::uint8_t>(step.found));
        EXPECT_EQ(read.MetCut(), step.cut);
    }

    // Another file renamed over the name during a read leaves the view's
    // file as it was (only unlinked): no cut.
    std::ofstream(path, std::ios::binary) << bytes;
    const platform::FileViewRead read(&view, Check::FaultsOrFile);
    std::ofstream(path + ".new", std::ios::binary) << bytes;
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(data[6 * page], static_cast<std::uint8_t>(bytes[6 * page]));
    EXPECT_FALSE(read.MetCut());
}

// A SIGBUS that no fault inside a view raised is not the views': one sent
// by a program ends the process as it would without views (here the default
// action: killed by the signal), and one queued with a view's address goes
// to the handler that was there before, the view untouched.
TEST(FileView, SignalsThatAreNoFaultPassOn)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string path = TestPath("no-fault");
    const std::string bytes = Pattern(4 * page);
    std::ofstream(path, std::ios::binary) << bytes;

    const auto sent = testsupport::RunInChild([&] {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &dfl, nullptr);
        platform::FileView view;
        if (!view.Open(path))
            return 2;
        if (!ViewsHandlerInstalled(SIG_DFL))
            return kInstalledBefore;
        ::kill(::getpid(), SIGBUS);
        return 42;
    });
    if (sent.Exited(kInstalledBefore)) {
        GTEST_SKIP() << "the views' handler was installed before this test; run it alone";
    }
    // Killed, or a sanitizer's report where it keeps SIGBUS for itself.
    EXPECT_TRUE(sent.Signalled(SIGBUS) || sent.stderrText.find("AddressSanitizer") != std::string::npos)
        << sent.status << " " << sent.stderrText;
    EXPECT_FALSE(sent.Exited(42));

    static volatile sig_atomic_t s_seen;
    const auto queued = testsupport::RunInChild([&] {
        struct sigaction before {};
        before.sa_sigaction = [](int, siginfo_t* info, void*) { s_seen = info->si_code == SI_QUEUE ? 1 : 2; };
        before.sa_flags = SA_SIGINFO;
        ::sigaction(SIGBUS, &before, nullptr);
        platform::FileView view;
        if (!view.Open(path))
            return 2;
        if (!ViewsHandlerInstalled(before.sa_handler))
            return kInstalledBefore;
        siginfo_t info{};
        info.si_signo = SIGBUS;
        info.si_code = SI_QUEUE;
        info.si_addr = const_cast<std::uint8_t*>(view.Data()) + page;
        if (::syscall(SYS_rt_sigqueueinfo, ::getpid(), SIGBUS, &info) != 0)
            return 3;
        if (s_seen != 1)
            return 4;
        return std::string(reinterpret_cast<const char*>(view.Data()), bytes.size()) == bytes ? 0 : 5;
    });
    EXPECT_TRUE(queued.Exited(0)) << queued.status << " " << queued.stderrText;
}

namespace {

// Descriptors the process has open now.
int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1;  // the listing's own
}

}  // namespace

// An open view holds no descriptor: under the usual limit of 1,024, a
// process keeps 1,100 views of a file open and readable, and a plain fopen
// still works (here in a child, with a limit of its own).
TEST(FileView, OpenViewsHoldNoDescriptor)
{
    const std::string path = TestPath("many");
    const std::string bytes = Pattern(5000);
    std::ofstream(path, std::ios::binary) << bytes;
    const auto child = testsupport::RunInChild([&] {
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 2;
        const int before = OpenDescriptors();
        std::vector<std::unique_ptr<platform::FileView>> views;
        for (int i = 0; i < 1100; ++i) {
            views.push_back(std::make_unique<platform::FileView>());
            if (!views.back()->Open(path)) {
                std::fprintf(stderr, "view %d did not open\n", i);
                return 3;
            }
        }
        for (const auto& view : views)
            if (view->Size() != bytes.size() || view->Data()[4999] != static_cast<std::uint8_t>(bytes[4999]))
                return 4;
        if (OpenDescriptors() != before) {
            std::fprintf(stderr, "%d descriptors, %d before\n", OpenDescriptors(), before);
            return 5;
        }
        FILE* plain = std::fopen(path.c_str(), "rb");
        if (!plain)
            return 6;
        std::fclose(plain);
        return 0;
    });
    EXPECT_TRUE(child.Exited(0)) << child.status << " " << child.stderrText;
}

// The repair after a cut maps the view's own file again, whatever became of
// its name before the repair: renamed, replaced by another file (whose bytes
// the view never shows), deleted, or left as it was; and the read after it
// is no cut.
TEST(FileView, ARepairNeedsNeitherTheNameNorADescriptor)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string bytes = Pattern(8 * page);
    struct Case {
        const char* what;
        std::function<int(const std::string&)> change;  // 0 once done
    } cases[] = {
        {"as it was", [](const std::string&) { return 0; }},
        {"renamed", [](const std::string& path) { return std::rename(path.c_str(), (path + ".moved").c_str()); }},
        {"replaced",
         [&](const std::string& path) {
             std::ofstream(path + ".new", std::ios::binary) << std::string(bytes.size(), 'Z');
             return std::rename((path + ".new").c_str(), path.c_str());
         }},
        {"deleted", [](const std::string& path) { return ::unlink(path.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TestPath("repair");
        fs::remove(path + ".moved");
        std::ofstream(path, std::ios::binary) << bytes;
        platform::FileView view;
        ASSERT_TRUE(view.Open(path));
        const volatile std::uint8_t* data = view.Data();
        ASSERT_EQ(truncate(path.c_str(), 2 * page), 0);
        {
            const platform::FileViewRead read(&view);
            EXPECT_EQ(data[6 * page], 0);
            EXPECT_TRUE(read.MetCut());
        }
        // The same file gets its bytes back, then its name changes.
        {
            std::fstream same(path, std::ios::binary | std::ios::in | std::ios::out);
            same.seekp(2 * page);
            same << bytes.substr(2 * page);
        }
        ASSERT_EQ(c.change(path), 0);
        // Checking the file too: where the name no longer leads to it,
        // faults alone judge the read.
        const platform::FileViewRead read(&view, platform::FileViewRead::Check::FaultsOrFile);
        EXPECT_EQ(data[6 * page], static_cast<std::uint8_t>(bytes[6 * page]));
        EXPECT_EQ(data[2 * page + 1], static_cast<std::uint8_t>(bytes[2 * page + 1]));
        EXPECT_FALSE(read.MetCut());
    }
}

// A repair that cannot be made (here: no address space left for it) leaves
// the zero pages in place; a read that begins with them there cannot be
// told by a fault that it found them, so it is told of a cut. In a child,
// with an address-space limit of its own.
TEST(FileView, AReadAfterARepairThatFailedIsToldOfTheCut)
{
    const long page = sysconf(_SC_PAGESIZE);
    constexpr long kPages = 16384;  // 64 MB with pages of 4 KB
    const std::string path = TestPath("no-room");
    std::ofstream(path, std::ios::binary) << Pattern(page);
    ASSERT_EQ(truncate(path.c_str(), kPages * page), 0);
    const auto child = testsupport::RunInChild([&] {
        platform::FileView view;
        if (!view.Open(path))
            return 2;
        const volatile std::uint8_t* data = view.Data();
        // Room for a quarter of the view more.
        std::ifstream status("/proc/self/status");
        std::string line;
        std::uint64_t mapped = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0)
                mapped = std::stoull(line.substr(7)) * 1024;
        const rlimit room{mapped + kPages * page / 4, RLIM_INFINITY};
        if (mapped == 0 || ::setrlimit(RLIMIT_AS, &room) != 0)
            return 3;
        if (truncate(path.c_str(), page) != 0)
            return 4;
        {
            const platform::FileViewRead read(&view);
            if (data[kPages / 2 * page] != 0 || !read.MetCut())
                return 5;
        }
        // The file's bytes back, a mark among them.
        if (truncate(path.c_str(), kPages * page) != 0)
            return 6;
        {
            std::fstream same(path, std::ios::binary | std::ios::in | std::ios::out);
            same.seekp(kPages / 2 * page);
            same << 'Q';
        }
        // Repaired, the read finds the file's bytes; not repaired, zeros,
        // and it is told so.
        const platform::FileViewRead read(&view);
        const std::uint8_t found = data[kPages / 2 * page];
        std::fprintf(stderr, "found %d, met cut %d\n", found, read.MetCut());
        return (found == 'Q' && !read.MetCut()) || (found == 0 && read.MetCut()) ? 0 : 7;
    });
    EXPECT_TRUE(child.Exited(0)) << child.status << " " << child.stderrText;
}

// What another program does to the file during a read checked against the
// file: a file that only grows (a recording, a download) leaves the bytes
// the read used as they were, and the read finds them; a cut, standing or
// refilled to the same size, and a write over the view's bytes are cuts.
TEST(FileView, AFileThatOnlyGrowsIsNoCut)
{
    const long page = sysconf(_SC_PAGESIZE);
    const std::string bytes = Pattern(3 * page + 100);
    auto append = [](const std::string& path, int times) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int i = 0; i < times; ++i)
            out << std::string(4096, 'G') << std::flush;
        return out.good();
    };
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> during;
        long offset;  // read after the change
        bool cut;
    } cases[] = {
        {"nothing", [](const std::string&) { return true; }, 3 * page + 99, false},
        {"4 KB appended", [&](const std::string& path) { return append(path, 1); }, 3 * page + 99, false},
        {"appended 50 times", [&](const std::string& path) { return append(path, 50); }, 5, false},
        {"cut in the last page", [&](const std::string& path) { return truncate(path.c_str(), 3 * page + 10) == 0; },
         3 * page + 50, true},
        {"cut in the last page, then grown past it",
         [&](const std::string& path) { return truncate(path.c_str(), 3 * page + 10) == 0 && append(path, 2); },
         3 * page + 50, true},
        {"cut and refilled to its size",
         [&](const std::string& path) {
             const bool cut = truncate(path.c_str(), page) == 0;
             std::ofstream(path, std::ios::binary) << bytes;
             return cut;
         },
         5, true},
        {"written over in place",
         [&](const std::string& path) {
             std::fstream same(path, std::ios::binary | std::ios::in | std::ios::out);
             same.seekp(7);
             same << 'X';
             return same.good();
         },
         7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TestPath("grow");
        std::ofstream(path, std::ios::binary) << bytes;
        platform::FileView view;
        ASSERT_TRUE(view.Open(path));
        const volatile std::uint8_t* data = view.Data();
        const platform::FileViewRead read(&view, platform::FileViewRead::Check::FaultsOrFile);
        const std::uint8_t before = data[c.offset];
        ASSERT_TRUE(c.during(path));
        const std::uint8_t after = data[c.offset];
        EXPECT_EQ(read.MetCut(), c.cut);
        if (!c.cut) {
            EXPECT_EQ(before, static_cast<std::uint8_t>(bytes[c.offset]));
            EXPECT_EQ(after, before);
        }
    }
}
