/*
 * Tests HidFdConnection over a SEQPACKET socket pair, which keeps each send as one message, so one
 * message stands for one report. An unnumbered report has a leading zero byte in the caller's
 * buffer, which is dropped on write and restored on read; a numbered report passes whole. Read
 * ends in Data, Timeout, Cancelled or DeviceGone, and a write to a closed peer simply fails.
 */
#include "platform/linux/HidFdConnection.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A connection over one end of a socket pair; the test plays the device on
// the other end.
struct Pair {
    explicit Pair(bool numbered = false)
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        platform::HidReportLengths lengths;
        // 41 is 40 data bytes plus the leading report-id byte.
        lengths.input = lengths.output = 41;
        lengths.numbered = numbered;
        connection = std::make_unique<platform::HidFdConnection>(fds[0], true, lengths);
        device = fds[1];
    }
    ~Pair()
    {
        if (device >= 0)
            close(device);
    }
    std::unique_ptr<platform::HidFdConnection> connection;
    int device = -1;
};

}  // namespace

TEST(HidFdConnection, UnnumberedReportsLoseAndRegainTheIdByte)
{
    Pair pair;
    std::uint8_t report[41] = {0, 0x92, 1, 2};
    ASSERT_TRUE(pair.connection->Write(report, sizeof report));
    std::uint8_t wire[64];
    ASSERT_EQ(recv(pair.device, wire, sizeof wire, 0), 40) << "no report id on the wire";
    // Of the 41 bytes written, the zero id byte is dropped, so the wire starts at 0x92.
    EXPECT_EQ(wire[0], 0x92);

    const std::uint8_t reply[40] = {0x93, 7};
    ASSERT_EQ(send(pair.device, reply, sizeof reply, 0), 40);
    std::uint8_t buffer[41];
    std::size_t received = 0;
    ASSERT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 1000), platform::HidReadResult::Data);
    // A 40-byte message comes back as 41 bytes, with 0 put back at buffer[0] and the reply shifted
    // up by one.
    EXPECT_EQ(received, 41u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0x93);
    EXPECT_EQ(buffer[2], 7);
}

TEST(HidFdConnection, NumberedReportsKeepTheIdByte)
{
    Pair pair(true);
    const std::uint8_t report[41] = {5, 0x92};
    ASSERT_TRUE(pair.connection->Write(report, sizeof report));
    std::uint8_t wire[64];
    ASSERT_EQ(recv(pair.device, wire, sizeof wire, 0), 41);
    EXPECT_EQ(wire[0], 5);
}

TEST(HidFdConnection, ReadEndsWithTimeoutCancelOrGone)
{
    Pair pair;
    std::uint8_t buffer[41];
    std::size_t received = 7;
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 20), platform::HidReadResult::Timeout);
    // A timeout resets received from 7 to 0.
    EXPECT_EQ(received, 0u);

    // A cancel made before the read ends it at once, and only that read.
    pair.connection->CancelRead();
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 0xFFFFFFFFu), platform::HidReadResult::Cancelled);
    // The cancel was used up by the read above, so this one times out normally.
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 20), platform::HidReadResult::Timeout);

    // A cancel during an unlimited read.
    // The cancel comes once the read waits.
    const pid_t reader = testsupport::CurrentThreadId();
    std::thread canceller([&] {
        EXPECT_TRUE(testsupport::WaitUntilThreadPolls(reader));
        pair.connection->CancelRead();
    });
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 0xFFFFFFFFu), platform::HidReadResult::Cancelled);
    canceller.join();

    // Reports queued before the device went away are still delivered.
    const std::uint8_t reply[40] = {0x33};
    ASSERT_EQ(send(pair.device, reply, sizeof reply, 0), 40);
    // Closing the peer after the send leaves one report queued.
    close(pair.device);
    pair.device = -1;
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 1000), platform::HidReadResult::Data);
    EXPECT_EQ(buffer[1], 0x33);
    // Once the queue is empty, every read, even an unlimited one, ends in DeviceGone.
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 1000), platform::HidReadResult::DeviceGone);
    EXPECT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 0xFFFFFFFFu),
              platform::HidReadResult::DeviceGone);
    const std::uint8_t report[41] = {};
    EXPECT_FALSE(pair.connection->Write(report, sizeof report)) << "no SIGPIPE, just a failed write";
}

TEST(HidFdConnection, ShortBufferTruncatesTheReport)
{
    Pair pair;
    std::uint8_t reply[40];
    for (int i = 0; i < 40; ++i)
        reply[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(send(pair.device, reply, sizeof reply, 0), 40);
    std::uint8_t buffer[9] = {};
    std::size_t received = 0;
    ASSERT_EQ(pair.connection->Read(buffer, sizeof buffer, &received, 1000), platform::HidReadResult::Data);
    EXPECT_EQ(received, 9u);
    // With a 9-byte buffer, byte 0 is the restored id and bytes 1..8 hold reply[0..7], so
    // buffer[8] = reply[7] = 8 and the rest of the report is dropped.
    EXPECT_EQ(buffer[8], 8);
}
