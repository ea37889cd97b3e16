/*
 * Checks CThreadObject's life cycle. Start runs the derived Run on a new thread and refuses while
 * one is running. Stop waits up to its timeout and succeeds when nothing runs, and a new Start
 * clears an earlier stop request. The thread also runs with an alternate signal stack.
 */
#include "HidDevice/CThreadObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// Runs until asked to stop.
class Worker final : public CThreadObject {
public:
    // Stopping in the derived destructor ends the thread while runs and this Run are still alive.
    ~Worker() override { Stop(1000); }
    std::atomic<int> runs{0};

protected:
    int Run() override
    {
        ++runs;
        while (!IsStopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};

// Returns at once.
class Quick final : public CThreadObject {
public:
    ~Quick() override { Stop(1000); }
    std::atomic<int> runs{0};

protected:
    int Run() override { return ++runs; }
};

}  // namespace

TEST(CThreadObject, StartsOnceStopsAndStartsAgain)
{
    Worker worker;
    EXPECT_TRUE(worker.Stop(100)) << "nothing to stop";
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Start()) << "already running";
    EXPECT_TRUE(worker.Stop(1000));
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.IsStopRequested()) << "a new start clears the old stop request";
    EXPECT_TRUE(worker.Stop(1000));
    EXPECT_EQ(worker.runs, 2);
}

TEST(CThreadObject, ABodyThatEndsAtOnceDoesNotHangStart)
{
    Quick quick;
    for (int i = 0; i < 50; ++i) {
        // Fifty quick cycles check that Start returns even when the body has already finished.
        ASSERT_TRUE(quick.Start());
        ASSERT_TRUE(quick.Stop(1000));
    }
    EXPECT_EQ(quick.runs, 50);
}

namespace {

// Whether the running thread has an alternate signal stack (where the crash
// handler runs, so that a stack overflow still leaves a dump).
class AltStackProbe final : public CThreadObject {
public:
    ~AltStackProbe() override { Stop(1000); }
    std::atomic<int> hasAltStack{-1};

protected:
    int Run() override
    {
        stack_t current{};
        // With a null new stack, sigaltstack only reads the current setting; SS_DISABLE means no
        // stack is installed.
        hasAltStack = ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) ? 1 : 0;
        return 0;
    }
};

TEST(CThreadObject, TheThreadRunsWithAnAlternateSignalStack)
{
    AltStackProbe probe;
    ASSERT_TRUE(probe.Start());
    // -1 means Run has not written yet; the loop waits about 5 s at most.
    for (int i = 0; i < 5000 && probe.hasAltStack < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(probe.hasAltStack, 1);
}

}  // namespace
