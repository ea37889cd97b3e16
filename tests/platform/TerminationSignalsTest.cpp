// The termination watcher in a child process (the signal mask is the
// process's business): the first SIGTERM reaches the callback and the child
// goes on; a second one ends it by the signal.
#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(TerminationWatcher, FirstSignalIsAskedSecondEndsTheProcess)
{
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        platform::BlockTerminationSignals();
        std::atomic<int> asked{0};
        platform::TerminationWatcher watcher([&asked] { ++asked; });
        if (!watcher.Running())
            _exit(3);
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 500 && asked == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const char report = asked == 1 ? 'y' : 'n';
        [[maybe_unused]] ssize_t n = write(toParent[1], &report, 1);
        kill(getpid(), SIGINT);  // the second request
        std::this_thread::sleep_for(std::chrono::seconds(10));
        _exit(4);
    }
    close(toParent[1]);
    char report = 0;
    EXPECT_EQ(read(toParent[0], &report, 1), 1);
    EXPECT_EQ(report, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    close(toParent[0]);
}

TEST(TerminationWatcher, WithoutBlockedSignalsWatchesNothing)
{
    // This thread does not block them: no watcher thread starts.
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    if (sigismember(&current, SIGTERM))
        GTEST_SKIP() << "the test runner blocks SIGTERM";
    platform::TerminationWatcher watcher([] {});
    EXPECT_FALSE(watcher.Running());
}

}  // namespace
