/*
 * Exercises CHidBase and CHidDeviceBuilder over simulated cards and socket-backed connections.
 * Opening a card gives 40-byte report lengths, Write pads every report to that length, and Read
 * ends in Data, Timeout, Cancelled, NotOpen or DeviceGone. Enumeration keeps only nodes that match
 * the ids and can also be opened. The builder lists nodes whose reports carry frames first, opens
 * the first one that still opens, and hands that device's manager to the CParameterController
 * given to Init. Each test builds its own backend and cards, so no state passes from one test to
 * the next.
 */
#include "HidDevice/Device/CHidBase.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/CParameterController.h"
#include "HidTestSupport.h"
#include "platform/linux/HidFdConnection.h"
#include "platform/sim/SimHidBackend.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using platform::sim::SimulatedCard;

namespace {

const WString kCardPath = u"/dev/hidraw-card";

// A backend whose one device reports the given lengths.
class OddLengthBackend final : public platform::HidBackend {
public:
    OddLengthBackend(int input, int output) : m_input(input), m_output(output) {}
    std::vector<platform::HidDeviceInfo> Enumerate() override { return {{"/dev/odd", 1, 2}}; }
    std::unique_ptr<platform::HidConnection> Open(const std::string&) override
    {
        // The connection's peer end is closed at once, so only the length check in OpenDevice
        // matters here; a failed socketpair yields no connection.
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        close(fds[1]);
        platform::HidReportLengths lengths;
        lengths.input = m_input;
        lengths.output = m_output;
        // The lengths pass through unchanged, so OpenDevice sees exactly the values of each case.
        return std::make_unique<platform::HidFdConnection>(fds[0], true, lengths);
    }

private:
    int m_input, m_output;
};

// The card is declared before the backend that points at it, so the backend is destroyed first.
struct CardFixture : ::testing::Test {
    CardFixture()
    {
        backend.AddDevice({"/dev/hidraw-card", SimulatedCard::kDefaultVendorId, SimulatedCard::kDefaultProductId},
                          &card);
    }
    SimulatedCard card;
    platform::sim::SimHidBackend backend;
};

}  // namespace

TEST_F(CardFixture, OpensWithTheCardsReportLengths)
{
    CHidBase device(kCardPath, backend);
    EXPECT_FALSE(device.IsOpened());
    ASSERT_TRUE(device.OpenDevice());
    EXPECT_TRUE(device.IsOpened());
    // 40 bytes each way is the frame length that the writes and reads below rely on.
    EXPECT_EQ(device.GetOutputReportLength(), 40);
    EXPECT_EQ(device.GetInputReportLength(), 40);

    hidtest::LogCapture log;
    // The repeat open is refused and logs exactly one line.
    EXPECT_FALSE(device.OpenDevice());
    EXPECT_EQ(log.Count("One device is already opened."), 1);
    EXPECT_TRUE(device.IsOpened()) << "a second open leaves the first in place";
    device.CloseDevice();
    EXPECT_FALSE(device.IsOpened());
    // The length belongs to the open connection and goes with it.
    EXPECT_EQ(device.GetOutputReportLength(), -1);
    ASSERT_TRUE(device.OpenDevice()) << "a closed device can be opened again";
    device.CloseDevice();
}

TEST_F(CardFixture, WriteChecksItsArguments)
{
    CHidBase device(kCardPath, backend);
    // The array is 41 bytes so that a one-too-long write can be tried, and byte 4 is 0xAA to show
    // later that bytes past the written count are not sent.
    BYTE data[41] = {0x32, 0, 0, 0, 0xAA};
    {
        hidtest::LogCapture log;
        // Closed, the report length is 0: the length check refuses first.
        EXPECT_FALSE(device.Write(data, 40));
        EXPECT_EQ(log.Count("invalide parameter."), 1);
    }
    ASSERT_TRUE(device.OpenDevice());
    hidtest::LogCapture log;
    // Each refusal logs one line: longer than the 40-byte report, zero bytes, or null data, three
    // in all.
    EXPECT_FALSE(device.Write(data, 41));
    EXPECT_FALSE(device.Write(data, 0));
    EXPECT_FALSE(device.Write(nullptr, 10));
    EXPECT_EQ(log.Count("invalide parameter."), 3);
    EXPECT_TRUE(device.Write(data, 1));
    EXPECT_TRUE(device.Write(data, 40));
    ASSERT_TRUE(card.WaitForReceived(2, 5000));
    const auto received = card.Received();
    EXPECT_EQ(received[0].bytes.size(), 40u) << "every report has the device's full length";
    EXPECT_EQ(received[0].bytes[0], 0x32);
    // This report came from the 1-byte write, so data[4] = 0xAA was never passed and the card sees
    // the padding 0 there.
    EXPECT_EQ(received[0].bytes[4], 0) << "zero-filled after the data";
    device.CloseDevice();
}

TEST_F(CardFixture, ReadTimesOutAndIsCancelled)
{
    CHidBase device(kCardPath, backend);
    const BYTE* report = nullptr;
    {
        hidtest::LogCapture log;
        EXPECT_EQ(device.Read(&report, 10), DeviceReadResult::NotOpen);
        EXPECT_EQ(log.Count("Please OpenDevice before Read."), 1);
    }
    ASSERT_TRUE(device.OpenDevice());
    // Nothing was sent, so a 30 ms read ends in Timeout.
    EXPECT_EQ(device.Read(&report, 30), DeviceReadResult::Timeout);

    // The cancel comes once the read waits.
    const pid_t reader = testsupport::CurrentThreadId();
    // The canceller waits until this thread is blocked inside Read, so the cancel interrupts a
    // wait already in progress rather than coming before it.
    std::thread canceller([&] {
        EXPECT_TRUE(testsupport::WaitUntilThreadPolls(reader));
        device.CancelRead();
    });
    EXPECT_EQ(device.Read(&report, INFINITE), DeviceReadResult::Cancelled);
    canceller.join();

    // A following read starts afresh and gets the card's reply.
    BYTE frame[40] = {0x32, 0, 0, 0, 0xAA};
    // Byte 39 is set to the CRC over bytes 0..38, which completes the frame.
    frame[39] = SimulatedCard::Crc(frame, 39);
    ASSERT_TRUE(device.Write(frame, 40));
    // The earlier cancel does not carry over: this read returns the card's reply, whose command
    // byte 0x33 follows the request's 0x32 and whose byte 3 is 0xFF.
    ASSERT_EQ(device.Read(&report, 5000), DeviceReadResult::Data);
    EXPECT_EQ(report[0], 0x33);
    EXPECT_EQ(report[3], 0xFF);

    card.Unplug();
    // After Unplug the read reports DeviceGone.
    EXPECT_EQ(device.Read(&report, 5000), DeviceReadResult::DeviceGone);
    device.CloseDevice();
}

TEST(CHidBase, ReportLengthsOutside1To128AreRefused)
{
    // Each case pairs raw input and output lengths with the expected outcome: 0 or 129 on either
    // side is refused, while 128 with 1 still opens, so both ends of 1..128 are accepted.
    const struct {
        int input, output;
        bool opens;
    } cases[] = {{41, 41, true}, {0, 41, false}, {41, 0, false}, {129, 41, false}, {41, 129, false}, {128, 1, true}};
    for (const auto& c : cases) {
        OddLengthBackend backend(c.input, c.output);
        CHidBase device(u"/dev/odd", backend);
        hidtest::LogCapture log;
        EXPECT_EQ(device.OpenDevice() != FALSE, c.opens) << c.input << "/" << c.output;
        EXPECT_EQ(log.Count("invalide device report byte length."), c.opens ? 0 : 1);
        device.CloseDevice();
    }
}

TEST(CHidBase, EnumerationSkipsOtherIdsAndDevicesThatCannotOpen)
{
    SimulatedCard first, second;
    platform::sim::SimHidBackend backend;
    // Four nodes carry vendor 0x3412, but only hidraw3 and hidraw4 match product 31 and have a
    // card behind them, so the count is 2, in backend order.
    backend.AddDevice({"/dev/hidraw0", 0x046D, 0xC52B}, nullptr);  // other ids
    backend.AddDevice({"/dev/hidraw1", 0x3412, 31}, nullptr);      // cannot be opened
    backend.AddDevice({"/dev/hidraw2", 0x3412, 32}, &first);       // other product
    backend.AddDevice({"/dev/hidraw3", 0x3412, 31}, &first);
    backend.AddDevice({"/dev/hidraw4", 0x3412, 31}, &second);
    std::array<WString, CHidBase::kMaxPaths> paths;
    EXPECT_EQ(CHidBase::EnumDevices(&paths, 0x3412, 31, backend), 2);
    EXPECT_EQ(paths[0], u"/dev/hidraw3");
    EXPECT_EQ(paths[1], u"/dev/hidraw4");
    // With null paths the function still counts matches and stores nothing.
    EXPECT_EQ(CHidBase::EnumDevices(nullptr, 0x3412, 31, backend), 2);
}

TEST(CHidDeviceBuilder, KeepsTenOfTwelvePathsAndOpensTheFirst)
{
    std::vector<std::unique_ptr<SimulatedCard>> cards;
    platform::sim::SimHidBackend backend;
    for (int i = 0; i < 12; ++i) {
        cards.push_back(std::make_unique<SimulatedCard>());
        backend.AddDevice({"/dev/hidraw" + std::to_string(i), 0x3412, 31}, cards.back().get());
    }
    CParameterController protocol;
    CHidDeviceBuilder builder(backend);
    // Init refuses a null controller.
    EXPECT_FALSE(builder.Init(nullptr));
    ASSERT_TRUE(builder.Init(&protocol));
    // EnumerateDevices returns every match, 12, but GetCount shows that only the first 10, hidraw0
    // to hidraw9, were kept.
    EXPECT_EQ(builder.EnumerateDevices(0x3412, 31), 12);
    EXPECT_EQ(builder.GetCount(), 10);
    EXPECT_EQ(builder.GetPath(9), u"/dev/hidraw9");
    ASSERT_TRUE(builder.OpenFirstDevice());
    EXPECT_EQ(WString(builder.GetCurrentPath()), u"/dev/hidraw0");
    EXPECT_TRUE(builder.GetManager()->IsOpened());
    // Opening binds the controller: it reports open and shares the builder's manager.
    EXPECT_TRUE(protocol.IsOpened());
    EXPECT_EQ(protocol.GetManager(), builder.GetManager());

    // A device that has just arrived replaces the open one.
    ASSERT_TRUE(builder.OpenDevicePath(u"/dev/hidraw11"));
    EXPECT_EQ(WString(builder.GetCurrentPath()), u"/dev/hidraw11");
    EXPECT_TRUE(builder.GetManager()->IsOpened());
}

// The card's descriptor with other report counts: an interface of the same
// device whose reports cannot carry a frame.
static std::vector<std::uint8_t> DescriptorWithCounts(std::uint8_t input, std::uint8_t output)
{
    std::vector<std::uint8_t> descriptor = SimulatedCard::CardDescriptor();
    int seen = 0;
    // Each 0x95 item's data byte is replaced, the first with input and the second with output; ++i
    // steps over that data byte so it is never read as an item tag.
    for (std::size_t i = 0; i + 1 < descriptor.size(); ++i)
        if (descriptor[i] == 0x95)  // report count
            descriptor[++i] = seen++ == 0 ? input : output;
    // Exactly two counts must be found, or the altered descriptor would not describe the intended
    // reports.
    EXPECT_EQ(seen, 2);
    return descriptor;
}

TEST(CHidDeviceBuilder, PrefersTheNodeWhoseReportsCarryFrames)
{
    struct Case {
        const char* name;
        std::uint8_t input, output;
    };
    // The three cases move the input count, the output count, or both, away from the card's 40.
    for (const Case& c : {Case{"short reports", 8, 1}, Case{"long input", 64, 40}, Case{"long output", 40, 63}}) {
        SCOPED_TRACE(c.name);
        SimulatedCard other, card;
        platform::sim::SimHidBackend backend;
        // The odd node is added first, so the order seen below comes from the builder and not from
        // the backend.
        backend.AddDevice({"/dev/hidraw0", 0x3412, 31}, &other, DescriptorWithCounts(c.input, c.output));
        backend.AddDevice({"/dev/hidraw1", 0x3412, 31}, &card);
        CParameterController protocol;
        CHidDeviceBuilder builder(backend);
        ASSERT_TRUE(builder.Init(&protocol));
        EXPECT_EQ(builder.EnumerateDevices(0x3412, 31), 2) << "the other node stays listed, after the card's";
        EXPECT_EQ(builder.GetPath(0), u"/dev/hidraw1");
        EXPECT_EQ(builder.GetPath(1), u"/dev/hidraw0");
        ASSERT_TRUE(builder.OpenFirstDevice());
        EXPECT_EQ(WString(builder.GetCurrentPath()), u"/dev/hidraw1");
        // 40-byte reports in both directions confirm that the card's node is the one open.
        EXPECT_EQ(builder.GetDevice()->GetInputReportLength(), 40);
        EXPECT_EQ(builder.GetDevice()->GetOutputReportLength(), 40);
    }
}

TEST(CHidDeviceBuilder, TriesTheNextNodeWhenOneFailsToOpen)
{
    SimulatedCard first, second;
    platform::sim::SimHidBackend backend;
    backend.AddDevice({"/dev/hidraw0", 0x3412, 31}, &first);
    backend.AddDevice({"/dev/hidraw1", 0x3412, 31}, &second);
    CParameterController protocol;
    CHidDeviceBuilder builder(backend);
    ASSERT_TRUE(builder.Init(&protocol));
    ASSERT_EQ(builder.EnumerateDevices(0x3412, 31), 2);
    // The first node goes away between the search and the open.
    backend.RemoveDevice("/dev/hidraw0");
    ASSERT_TRUE(builder.OpenFirstDevice());
    EXPECT_EQ(WString(builder.GetCurrentPath()), u"/dev/hidraw1");
    EXPECT_TRUE(builder.GetManager()->IsOpened());
    EXPECT_TRUE(protocol.IsOpened());

    // With every listed node gone, the open fails and leaves nothing open.
    backend.RemoveDevice("/dev/hidraw1");
    EXPECT_FALSE(builder.OpenFirstDevice());
    // After the failed open the builder holds no device and no path, while GetManager still
    // returns a manager, now closed.
    EXPECT_EQ(builder.GetDevice(), nullptr);
    EXPECT_EQ(builder.GetCurrentPath(), nullptr);
    EXPECT_FALSE(builder.GetManager()->IsOpened());
}

TEST(CHidDeviceBuilder, NothingFoundOpensNothing)
{
    platform::sim::SimHidBackend backend;
    backend.AddDevice({"/dev/hidraw0", 0x3412, 31}, nullptr);
    CParameterController protocol;
    CHidDeviceBuilder builder(backend);
    ASSERT_TRUE(builder.Init(&protocol));
    // The node matches the ids but has no card, and enumeration counts only nodes that open, so
    // nothing is found.
    EXPECT_EQ(builder.EnumerateDevices(0x3412, 31), 0);
    EXPECT_FALSE(builder.OpenFirstDevice());
    EXPECT_EQ(builder.GetDevice(), nullptr);
    EXPECT_EQ(builder.GetCurrentPath(), nullptr);
    EXPECT_FALSE(builder.GetManager()->IsOpened());
    EXPECT_FALSE(builder.OpenDevicePath(u"/dev/hidraw0")) << "listed but cannot be opened";
    EXPECT_EQ(builder.GetDevice(), nullptr);
}
