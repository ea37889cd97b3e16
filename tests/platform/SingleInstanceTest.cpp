/*
 * Tests SingleInstanceGuard, which holds a lock file with a datagram socket beside it, and
 * SingleInstanceListener, which runs a callback when another start asks the holder to show. The
 * fixture points XDG_RUNTIME_DIR at a fresh short folder under /tmp, so socket paths fit in
 * sockaddr_un and no earlier lock is present. The tests cover acquiring and releasing within one
 * process, a forked holder killed without clean-up, show requests through the listener and through
 * the descriptor, stale sockets, folder fallback, and refused names and links.
 */
#include "platform/Event.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::SingleInstanceGuard;
using platform::SingleInstanceListener;

namespace {

// Each test gets its own runtime folder (short, so socket paths fit) and a
// guard name of its own; nothing of the user's session is touched.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder.
        char pattern[] = "/tmp/zr5-si-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_runtime = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_runtime); }

    fs::path m_runtime;
};

TEST_F(SingleInstance, SecondGuardInTheSameProcessFailsUntilTheFirstReleases)
{
    SingleInstanceGuard first, second;
    EXPECT_TRUE(first.Acquire());
    // Acquiring again on the guard that holds the lock succeeds, yet a second guard in the same
    // process is refused.
    EXPECT_TRUE(first.Acquire());  // already held
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());
    // With no name given, the lock lands in the runtime folder under the default guard name.
    EXPECT_EQ(first.LockPath(), (m_runtime / "{264F6D43-436A-43F4-BB0E-E0B1FD683E75}.lock").string());
    EXPECT_TRUE(fs::exists(first.SocketPath()));

    first.Release();
    // Release also removes the socket file, so the next holder starts clean.
    EXPECT_FALSE(fs::exists(first.SocketPath()));
    EXPECT_TRUE(second.Acquire());
}

TEST_F(SingleInstance, ChildProcessHoldsTheLockUntilItDies)
{
    // The pipe makes the parent wait until the child has tried to acquire, so the parent's attempt
    // cannot race ahead of it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        SingleInstanceGuard guard;
        char ok = guard.Acquire() ? '1' : '0';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(2);
        // The child blocks until SIGKILL, so no destructor or Release ever runs.
        for (;;)
            ::pause();  // killed by the parent, without any clean-up
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, '1');

    SingleInstanceGuard guard;
    EXPECT_FALSE(guard.Acquire());

    ::kill(child, SIGKILL);
    // Reaping the child makes sure it is gone before the parent tries to take the lock.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The kernel dropped the dead holder's lock; its files are stale and the
    // new holder takes them over.
    EXPECT_TRUE(guard.Acquire());
    // After taking over the stale files the new holder has a working request descriptor.
    EXPECT_GE(guard.RequestFd(), 0);
}

TEST_F(SingleInstance, SecondStartBringsTheRunningOneToTheFront)
{
    SingleInstanceGuard running;
    ASSERT_TRUE(running.Acquire());
    platform::Event shown(false, false);
    std::atomic<int> shows{0};
    {
        SingleInstanceListener listener(running, [&] {
            ++shows;
            shown.Set();
        });
        ASSERT_TRUE(listener.Running());

        SingleInstanceGuard second;
        ASSERT_FALSE(second.Acquire());
        EXPECT_TRUE(second.RequestShow());
        EXPECT_TRUE(shown.Wait(10000));
    }  // the listener's thread is stopped and joined here
    // After the listener's thread is joined, exactly one show must have run: one request, one
    // callback.
    EXPECT_EQ(shows.load(), 1);
}

TEST_F(SingleInstance, RequestsCanBeTakenFromTheDescriptor)
{
    SingleInstanceGuard running;
    ASSERT_TRUE(running.Acquire());
    // With nothing queued, ReadRequest returns None instead of waiting.
    EXPECT_EQ(running.ReadRequest(), SingleInstanceGuard::Request::None);

    SingleInstanceGuard second;
    ASSERT_TRUE(second.RequestShow());
    // poll waits for the datagram to arrive before it is read.
    pollfd fd{running.RequestFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 10000), 1);
    EXPECT_EQ(running.ReadRequest(), SingleInstanceGuard::Request::Show);
    EXPECT_EQ(running.ReadRequest(), SingleInstanceGuard::Request::None);

    // Anything but the one request is dropped.
    int raw = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, running.SocketPath().c_str());
    // Each datagram is read as one request, and only the exact show message counts; longer,
    // shorter or other text gives Ignored.
    for (const char* text : {"hello", "showshow", "sho"})
        ASSERT_GT(::sendto(raw, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(raw);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(running.ReadRequest(), SingleInstanceGuard::Request::Ignored);
    EXPECT_EQ(running.ReadRequest(), SingleInstanceGuard::Request::None);
}

TEST_F(SingleInstance, NoRunningInstanceMeansTheRequestIsNotDelivered)
{
    SingleInstanceGuard nobody;
    EXPECT_FALSE(nobody.RequestShow());

    // A socket file left by a holder that died is not a running instance.
    int stale = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, nobody.SocketPath().c_str());
    // The socket is bound and then closed, leaving a socket file with no reader, which RequestShow
    // must not treat as delivered.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(fs::exists(nobody.SocketPath()));
    EXPECT_FALSE(nobody.RequestShow());
}

TEST_F(SingleInstance, FilesGoToTheFallbackFolderThenTmp)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR, a named guard puts its files in the fallback folder, and in /tmp
    // with the user id in the name when that folder is missing.
    SingleInstanceGuard guard(u"zr5-test-guard");
    guard.SetFallbackFolder(m_runtime.string());
    EXPECT_EQ(guard.LockPath(), (m_runtime / "zr5-test-guard.lock").string());
    EXPECT_TRUE(guard.Acquire());
    guard.Release();

    guard.SetFallbackFolder((m_runtime / "missing").string());
    EXPECT_EQ(guard.LockPath(), "/tmp/zr5-test-guard-" + std::to_string(::getuid()) + ".lock");
    EXPECT_EQ(guard.SocketPath(), "/tmp/zr5-test-guard-" + std::to_string(::getuid()) + ".sock");
}

TEST_F(SingleInstance, UnusableNamesAndLockFilesAreRefused)
{
    // Empty names, dot names and names with a slash are refused for both holding and requesting.
    for (const char16_t* name : {u"", u".", u"..", u"a/b"}) {
        SingleInstanceGuard guard(name);
        EXPECT_FALSE(guard.Acquire());
        EXPECT_FALSE(guard.RequestShow());
    }
    // A symbolic link in place of the lock file is not followed.
    fs::create_symlink(m_runtime / "elsewhere", m_runtime / "zr5-linked.lock");
    // The lock path is a link to a path that does not exist, and Acquire must fail without
    // creating that path.
    SingleInstanceGuard linked(u"zr5-linked");
    EXPECT_FALSE(linked.Acquire());
    EXPECT_FALSE(fs::exists(m_runtime / "elsewhere"));
}

TEST_F(SingleInstance, ListenerOnAGuardNotHeldDoesNotRun)
{
    SingleInstanceGuard guard;
    // The guard was never acquired, so the listener never starts its thread.
    SingleInstanceListener listener(guard, [] {});
    EXPECT_FALSE(listener.Running());
}

}  // namespace
