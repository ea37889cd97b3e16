/*
 * Tests CProtocol's frame helpers through a subclass with empty device callbacks. CheckReply
 * checks the CRC, then the command byte, then the status byte, and logs only the first mismatch.
 * FillCrc writes byte 39, and Encrypt/Decrypt leave frames as they are unless a scrambler is set.
 * The EffectFrames builders are checked for the header's chunk count and length field and for each
 * chunk's 32-byte slice of data.
 */
#include "HidDevice/CProtocol.h"
#include "HidDevice/CcmEasyEncrypt.h"
#include "HidDevice/EffectFrames.h"
#include "HidDevice/FrameCrc.h"
#include "HidTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class TestProtocol : public CProtocol {
public:
    void OnRecvData(const BYTE*) override {}
    void OnDeviceOpened(ICommDeviceMgmt*) override {}
    int OnDeviceClosed() override { return 0; }
};

// Byte 0 holds the command, byte 3 the status, and byte 39 a valid CRC over bytes 0..38.
DeviceFrame Reply(BYTE command, BYTE status)
{
    DeviceFrame frame;
    frame.bytes[0] = command;
    frame.bytes[3] = status;
    frame.bytes[39] = FrameCrc8(frame.bytes, 39);
    return frame;
}

}  // namespace

TEST(CProtocol, CheckReplyTestsCrcThenCommandThenStatus)
{
    // Flipping the CRC's low bit makes all three checks fail together, so the one logged line
    // shows that the CRC is tested first.
    DeviceFrame allWrong = Reply(0x11, 0x00);
    allWrong.bytes[39] ^= 1;
    const struct {
        const char* name;
        DeviceFrame reply;
        BOOL result;
        const char* log;
    } cases[] = {
        {"good", Reply(0x95, 0xFF), TRUE, nullptr},
        {"crc first", allWrong, FALSE, "CheckReply error: reply crc 0x%02x != 0x%02x  cmd=0x11"},
        {"command", Reply(0x93, 0xFF), FALSE, "CheckReply error: reply cmd 0x93 != 0x95"},
        {"status", Reply(0x95, 0x00), FALSE, "CheckReply error: reply falg 0x00 != 0xff  cmd=0x95"},
    };
    TestProtocol protocol;
    for (const auto& c : cases) {
        hidtest::LogCapture log;
        EXPECT_EQ(protocol.CheckReply(c.reply.bytes, 0x95), c.result) << c.name;
        const auto lines = log.Lines();
        if (!c.log) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        if (std::strstr(c.log, "%02x")) {
            char expected[128];
            // The line gives the reply's CRC and then the computed one, which is the reply's value
            // with the flipped bit restored.
            std::snprintf(expected, sizeof expected, c.log, c.reply.bytes[39], c.reply.bytes[39] ^ 1);
            EXPECT_EQ(lines[0], expected) << c.name;
        } else {
            EXPECT_EQ(lines[0], c.log) << c.name;
        }
        EXPECT_TRUE(log.HasFunction("CProtocol::CheckReply"));
    }
}

TEST(CProtocol, ExpectedCodeIsTakenModulo256)
{
    TestProtocol protocol;
    const DeviceFrame reply = Reply(0x00, 0xFF);
    // 0x100 matches command 0x00 because only its low byte is compared.
    EXPECT_TRUE(protocol.CheckReply(reply.bytes, 0x100));
}

TEST(CProtocol, FillCrcWritesTheLastByte)
{
    TestProtocol protocol;
    DeviceFrame frame;
    protocol.FillCrc(frame.bytes);
    // The CRC of 39 zero bytes is 0xFF.
    EXPECT_EQ(frame.bytes[39], 0xFF);
    EXPECT_EQ(protocol.GetFrameLength(), 40);
}

TEST(CProtocol, ScramblerIsOptionalAndReversible)
{
    TestProtocol protocol;
    DeviceFrame frame;
    for (int i = 0; i < 40; ++i)
        frame.bytes[i] = static_cast<BYTE>(i * 7);
    const DeviceFrame original = frame;
    protocol.Encrypt(frame.bytes);
    protocol.Decrypt(frame.bytes);
    EXPECT_EQ(std::memcmp(frame.bytes, original.bytes, 40), 0);

    CcmEasyEncrypt scrambler;
    protocol.SetEncrypt(&scrambler);
    // Bytes 0..3 and 39 stay while bytes 4..38 change, and Decrypt restores all 40.
    protocol.Encrypt(frame.bytes);
    EXPECT_EQ(std::memcmp(frame.bytes, original.bytes, 4), 0) << "header bytes stay";
    EXPECT_NE(std::memcmp(frame.bytes + 4, original.bytes + 4, 35), 0);
    EXPECT_EQ(frame.bytes[39], original.bytes[39]) << "the CRC byte is never scrambled";
    protocol.Decrypt(frame.bytes);
    EXPECT_EQ(std::memcmp(frame.bytes, original.bytes, 40), 0);
}

TEST(EffectFrames, HeaderFields)
{
    const struct {
        DWORD total;
        BYTE key;
        WORD chunks;
        WORD lengthField;
    } cases[] = {
        {100000, 1, 3125, 34464}, {96044, 2, 3002, 30508}, {1400000, 3, 43750, 23744}, {20, 1, 1, 20}, {0, 1, 0, 0},
        {65536, 1, 2048, 0},
    };
    // chunks is total divided by 32, rounded up, and lengthField is the low 16 bits of total. For
    // example, 96044 gives 3002 chunks (3001 full plus 12 bytes) and 96044 - 65536 = 30508, while
    // 65536 gives 2048 and 0.
    for (const auto& c : cases) {
        DeviceFrame frame;
        ASSERT_TRUE(BuildLoadHeaderFrame(&frame, c.key, c.total)) << c.total;
        EXPECT_EQ(frame.bytes[0], CMD_LOAD_HEADER);
        EXPECT_EQ(frame.Sequence(), 0);
        EXPECT_EQ(frame.bytes[4], c.key);
        EXPECT_EQ(frame.bytes[5] | (frame.bytes[6] << 8), c.chunks) << c.total;
        EXPECT_EQ(frame.bytes[7] | (frame.bytes[8] << 8), c.lengthField) << c.total;
        for (int i = 9; i < 40; ++i)
            ASSERT_EQ(frame.bytes[i], 0) << i;
    }
    DeviceFrame frame;
    // A total above kMaxEffectBytes is refused.
    EXPECT_FALSE(BuildLoadHeaderFrame(&frame, 1, kMaxEffectBytes + 1));
}

TEST(EffectFrames, ChunksCarryIndexAndZeroFilledTail)
{
    std::vector<BYTE> data(96044);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 13 + 1);
    DeviceFrame frame;
    ASSERT_TRUE(BuildLoadChunkFrame(&frame, data.data(), 96044, 999));
    EXPECT_EQ(frame.Sequence(), 999);
    // Chunk n copies 32 bytes from offset n * 32 into bytes 4..35; for chunk 999 that offset is
    // 31968.
    EXPECT_EQ(std::memcmp(frame.bytes + 4, data.data() + 999 * 32, 32), 0);
    ASSERT_TRUE(BuildLoadChunkFrame(&frame, data.data(), 96044, 3001));
    // The last chunk, 3001, starts at 96032 and holds only 12 bytes, so bytes 16..39 stay zero;
    // chunk 3002 lies past the end and is refused.
    EXPECT_EQ(std::memcmp(frame.bytes + 4, data.data() + 96032, 12), 0);
    for (int i = 16; i < 40; ++i)
        EXPECT_EQ(frame.bytes[i], 0) << i;
    EXPECT_FALSE(BuildLoadChunkFrame(&frame, data.data(), 96044, 3002));
}
