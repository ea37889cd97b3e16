/*
 * Checks the parsers that turn device data into report lengths and ids. The descriptor parser
 * gives each report kind's largest length in bytes plus one id byte, and refuses items that run
 * past the end or sizes too large to hold. The udev HID_ID parser reads bus, vendor and product in
 * hex, and the socket hello parser reads ids and a descriptor together.
 */
#include "platform/HidReportDescriptor.h"
#include "platform/linux/HidSocketNode.h"
#include "platform/linux/HidrawBackend.h"
#include "platform/sim/SimulatedCard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {
std::vector<std::uint8_t> ReadFixture(const char* name)
{
    // A missing file reads as empty, which the ASSERT_FALSE below turns into a failure.
    std::ifstream in(std::string(ZR5_SOURCE_DIR) + "/tests/HidDevice/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(HidReportDescriptor, CardDescriptorGivesReportsOf41Bytes)
{
    const auto descriptor = ReadFixture("card-report-descriptor.bin");
    ASSERT_FALSE(descriptor.empty());
    // The file and the simulated card's descriptor are the same bytes, so tests using the
    // simulated card see the lengths this file gives.
    EXPECT_EQ(descriptor, platform::sim::SimulatedCard::CardDescriptor());
    platform::HidReportLengths lengths;
    ASSERT_TRUE(platform::ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths));
    // 41 is the 40 data bytes plus the id byte, which is counted even though no report id is
    // declared.
    EXPECT_EQ(lengths.output, 41);
    EXPECT_EQ(lengths.input, 41);
    EXPECT_EQ(lengths.feature, 0);
    EXPECT_FALSE(lengths.numbered);
}

TEST(HidReportDescriptor, Table)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        int input, output;
        bool numbered;
    } cases[] = {
        // Two numbered input reports (8 and 16 bytes): the larger counts, plus the id.
        {"numbered",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x85, 0x02, 0x95, 0x10, 0x81, 0x02},
         true,
         17,
         0,
         true},
        // Bits are summed within a report and rounded up to bytes.
        {"bits", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x05, 0x95, 0x01, 0x81, 0x01}, true, 2, 0, false},
        // Push/pop restore the report size.
        {"push pop", {0x75, 0x08, 0xA4, 0x75, 0x10, 0xB4, 0x95, 0x02, 0x91, 0x02}, true, 0, 3, false},
        // A long item is skipped.
        {"long item", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02}, true, 5, 0, false},
        {"item past end", {0x75, 0x08, 0x96, 0x01}, false, 0, 0, false},
        {"long item past end", {0xFE, 0x05, 0x10, 0x00}, false, 0, 0, false},
        {"huge report", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}, false, 0, 0, false},
        {"empty", {}, true, 0, 0, false},
    };
    // For "bits", 3 x 1 + 1 x 5 = 8 bits is 1 byte plus the id byte, giving 2. For "push pop", the
    // popped size of 8 bits times 2 is 2 bytes plus 1, giving output 3. For "numbered", the
    // 16-byte report wins and its id byte makes 17.
    for (const auto& c : cases) {
        platform::HidReportLengths lengths;
        const bool ok = platform::ParseHidReportDescriptor(c.bytes.data(), c.bytes.size(), &lengths);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Lengths are compared only when parsing succeeded as expected; an unexpected result has
        // already failed above.
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(lengths.input, c.input) << c.name;
        EXPECT_EQ(lengths.output, c.output) << c.name;
        EXPECT_EQ(lengths.numbered, c.numbered) << c.name;
    }
}

TEST(HidrawBackend, ParsesUdevHidIds)
{
    // A vendor that needs more than 16 bits, a missing product, trailing text and an empty string
    // are all refused; 0x1F is product 31.
    const struct {
        const char* text;
        bool ok;
        std::uint16_t vendor, product;
    } cases[] = {
        {"0003:00003412:0000001F", true, 0x3412, 0x1F}, {"0003:0000046D:0000C52B", true, 0x046D, 0xC52B},
        {"0003:00013412:0000001F", false, 0, 0},        {"0003:3412", false, 0, 0},
        {"0003:00003412:0000001Fx", false, 0, 0},       {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint16_t vendor = 0, product = 0;
        EXPECT_EQ(platform::ParseUdevHidId(c.text, &vendor, &product), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(vendor, c.vendor) << c.text;
            EXPECT_EQ(product, c.product) << c.text;
        }
    }
    EXPECT_FALSE(platform::ParseUdevHidId(nullptr, nullptr, nullptr));
}

TEST(HidSocketNode, HelloRoundTripAndRejects)
{
    const auto hello = platform::MakeSocketHello(0x3412, 31, platform::sim::SimulatedCard::CardDescriptor());
    platform::HidDeviceInfo info;
    platform::HidReportLengths lengths;
    ASSERT_TRUE(platform::ParseSocketHello(hello.data(), hello.size(), &info, &lengths));
    EXPECT_EQ(info.vendorId, 0x3412);
    EXPECT_EQ(info.productId, 31);
    // 41 shows that the descriptor inside the hello is parsed into lengths as well.
    EXPECT_EQ(lengths.output, 41);
    auto bad = hello;
    bad[0] = 'X';
    EXPECT_FALSE(platform::ParseSocketHello(bad.data(), bad.size(), &info, &lengths));
    // A hello cut to 11 bytes is refused.
    EXPECT_FALSE(platform::ParseSocketHello(hello.data(), 11, &info, &lengths));
    bad = hello;
    bad.push_back(0x96);  // an item cut short
    // A descriptor that fails to parse makes the whole hello fail.
    EXPECT_FALSE(platform::ParseSocketHello(bad.data(), bad.size(), &info, &lengths));
}
