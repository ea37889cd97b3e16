#include "HidDevice/CThreadObject.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs until asked to stop.
class Worker final : public CThreadObject {
public:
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
        ASSERT_TRUE(quick.Start());
        ASSERT_TRUE(quick.Stop(1000));
    }
    EXPECT_EQ(quick.runs, 50);
}
