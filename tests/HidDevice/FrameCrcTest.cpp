#include "HidDevice/FrameCrc.h"
#include "platform/sim/SimulatedCard.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(FrameCrc, CheckValues)
{
    const struct {
        std::vector<BYTE> data;
        BYTE crc;
    } cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x15},
        {std::vector<BYTE>(39, 0), 0xFF},
        {{}, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameCrc8(c.data.data(), c.data.size()), c.crc) << c.data.size() << " bytes";
}

TEST(FrameCrc, TableIsNotThePolynomials)
{
    // One byte 0x08: register = T[8] = 0x88; the polynomial's table has 0xB9.
    const BYTE one = 0x08;
    EXPECT_EQ(FrameCrc8(&one, 1), static_cast<BYTE>(0x88 ^ 0xFF));
}

TEST(FrameCrc, AgreesWithTheSimulatedCardsBitwiseCrc)
{
    // The card computes the register from the basis values, independently of
    // the table: any disagreement is a wrong table entry.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        BYTE frame[39];
        for (BYTE& b : frame)
            b = static_cast<BYTE>(random());
        ASSERT_EQ(FrameCrc8(frame, sizeof frame), platform::sim::SimulatedCard::Crc(frame, sizeof frame));
    }
    for (int value = 0; value < 256; ++value) {
        const BYTE b = static_cast<BYTE>(value);
        ASSERT_EQ(FrameCrc8(&b, 1), platform::sim::SimulatedCard::Crc(&b, 1)) << value;
    }
}
