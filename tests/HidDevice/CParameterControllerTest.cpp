/*
 * Checks that CParameterController follows the device opened by the builder and batches parameter
 * writes. Values are queued per id only while the device is open, and a repeated id replaces its
 * value. The batch goes out sorted by id, either when a timer tick is delivered by hand through
 * OnThrottleTimer or at once when a sixth id is queued. FakeTimer only records its start and kill
 * calls, so no real tick ever arrives.
 */
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "platform/sim/SimHidBackend.h"

#include <gtest/gtest.h>

using platform::sim::SimulatedCard;

namespace {

class FakeTimer final : public IParameterTimer {
public:
    void StartTimer(DWORD milliseconds) override
    {
        running = true;
        period = milliseconds;
        ++starts;
    }
    void KillTimer() override { running = false; }
    bool running = false;
    DWORD period = 0;
    int starts = 0;
};

// The card is prompt: each batch is answered at its first write, whatever
// the machine's load (a reply after the 100 ms attempt would add a retry).
struct BatcherFixture : ::testing::Test {
    BatcherFixture()
    {
        card.SetPromptReplies(true);
        backend.AddDevice({"/dev/hidraw0", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId}, &card);
        EXPECT_TRUE(builder.Init(&controller));
        builder.EnumerateDevices(SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId);
        EXPECT_TRUE(builder.OpenFirstDevice());
        // Clearing here means each test counts only the frames it causes.
        card.ClearReceived();
    }
    SimulatedCard card;
    platform::sim::SimHidBackend backend;
    FakeTimer timer;  // outlives the controller, which kills it on close
    CParameterController controller;
    // Declared last, the builder is destroyed first, while the controller it was given in Init
    // still exists.
    CHidDeviceBuilder builder{backend};
};

}  // namespace

TEST_F(BatcherFixture, FollowsTheDevice)
{
    EXPECT_TRUE(controller.IsOpened());
    EXPECT_EQ(controller.GetManager(), builder.GetManager());
    builder.GetManager()->Close();
    EXPECT_FALSE(controller.IsOpened());
    EXPECT_EQ(controller.GetManager(), nullptr);
    controller.SetParameter(1, 2);
    EXPECT_EQ(controller.PendingCount(), 0u) << "nothing is queued while closed";
    ASSERT_TRUE(builder.OpenFirstDevice());
    EXPECT_TRUE(controller.IsOpened());
}

TEST_F(BatcherFixture, SixParametersGoOutAtOnceInAscendingOrder)
{
    controller.SetThrottle(&timer, TRUE);
    const int ids[] = {0x0305, 0x0101, 0x0204, 0x0102, 0x0103, 0x0101};
    for (int i = 0; i < 6; ++i)
        controller.SetParameter(ids[i], 0x1000 + i);
    // Pending now: 0x0305, 0x0101, 0x0204, 0x0102 and 0x0103, with 0x0101 holding 0x1005 from its
    // second set.
    EXPECT_EQ(card.ReceivedCount(), 0u) << "a repeated id replaces its value: five pending";
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.period, 200u);
    // A sixth distinct id sends the batch at once and kills the timer.
    controller.SetParameter(0x0400, 0xABCD);
    ASSERT_EQ(card.ReceivedCount(), 1u);
    EXPECT_FALSE(timer.running);
    const auto frame = card.Received()[0].bytes;
    EXPECT_TRUE(card.Received()[0].valid) << card.Received()[0].problem;
    EXPECT_EQ(frame[0], 0x64);
    EXPECT_EQ(frame[4], 6);
    const struct {
        int id, value;
    } expected[] = {{0x0101, 0x1005}, {0x0102, 0x1003}, {0x0103, 0x1004},
                    {0x0204, 0x1002}, {0x0305, 0x1000}, {0x0400, 0xABCD}};
    for (int i = 0; i < 6; ++i) {
        // Byte 4 holds the entry count, and entries start at byte 5 with 5 bytes each: a
        // little-endian id, a 2, then a little-endian value. Entry 0 is therefore 0x01 0x01 0x02
        // 0x05 0x10.
        const BYTE* entry = frame.data() + 5 + 5 * i;
        EXPECT_EQ(entry[0] | (entry[1] << 8), expected[i].id) << i;
        EXPECT_EQ(entry[2], 2);
        EXPECT_EQ(entry[3] | (entry[4] << 8), expected[i].value) << i;
    }
    EXPECT_EQ(controller.PendingCount(), 0u);
}

TEST_F(BatcherFixture, TimerSendsTheBatchButNotAfterTheDeviceClosed)
{
    controller.SetThrottle(&timer, TRUE);
    controller.SetParameter(7, 8);
    EXPECT_TRUE(timer.running);
    // A delivered tick sends the single pending value.
    controller.OnThrottleTimer();
    EXPECT_EQ(card.ReceivedCount(), 1u);

    controller.SetParameter(9, 10);
    builder.GetManager()->Close();
    EXPECT_FALSE(timer.running) << "closing kills the timer";
    controller.OnThrottleTimer();  // a tick already on its way
    // With the device closed, the tick sends nothing and FlushParameters reports failure.
    EXPECT_EQ(card.ReceivedCount(), 1u);
    EXPECT_FALSE(controller.FlushParameters());
}

TEST_F(BatcherFixture, FlushWithNothingPendingSendsNothing)
{
    // On an open device, an empty flush succeeds without writing.
    EXPECT_TRUE(controller.FlushParameters());
    EXPECT_EQ(card.ReceivedCount(), 0u);
}
