/*
 * Checks the packed sound resources and how they are looked up. ReadWave walks RIFF chunks, using
 * Le to decode little-endian fields, and reports the format of the first data chunk found after a
 * fmt chunk. The tests require an exact count of WAVE resources, 16-bit mono PCM at 48 kHz of
 * bounded length for every catalogue effect, case-insensitive lookup, and wave data handed out by
 * the app only after its settings are loaded.
 */
#include "tests/app/AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "app/core/EffectCatalogue.h"
#include "resources/ResourceIndex.h"

#include <cstring>

using namespace apptest;

namespace {

// ok becomes true only when a data chunk is reached after a usable fmt chunk.
struct WaveInfo {
    bool ok = false;
    unsigned format = 0, channels = 0, rate = 0, bits = 0;
    size_t dataBytes = 0;
};

// Reads n bytes little-endian, folding from the highest byte down: bytes 80 BB 00 00 give 0xBB80 =
// 48000.
unsigned Le(const std::uint8_t* p, int n)
{
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Walks the RIFF chunks with bounds checks.
WaveInfo ReadWave(const std::uint8_t* data, size_t size)
{
    WaveInfo info;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return info;
    bool fmt = false;
    // at + 8 <= size guarantees a whole chunk header; a length longer than the rest of the buffer
    // stops the walk with ok still false.
    for (size_t at = 12; at + 8 <= size;) {
        const size_t len = Le(data + at + 4, 4);
        if (len > size - at - 8)
            return info;
        // Reads format at +8, channels at +10, rate at +12 and bits at +22, skipping byte rate and
        // block align; shorter fmt chunks are ignored.
        if (std::memcmp(data + at, "fmt ", 4) == 0 && len >= 16) {
            info.format = Le(data + at + 8, 2);
            info.channels = Le(data + at + 10, 2);
            info.rate = Le(data + at + 12, 4);
            info.bits = Le(data + at + 22, 2);
            fmt = true;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            info.dataBytes = len;
            info.ok = fmt;
            return info;
        }
        // Chunks are padded to even length: a 17-byte chunk moves at by 8 + 17 + 1 = 26.
        at += 8 + len + (len & 1);
    }
    return info;
}

TEST(Resources, EveryBuiltInEffectHasItsWaveInDeviceForm)
{
    size_t waves = 0;
    for (const resources::Resource& r : resources::All())
        waves += r.type == "WAVE";
    // The count must be exact, so an extra unreferenced sound also fails.
    EXPECT_EQ(waves, 61u) << "only the sounds the catalogue reaches are carried";

    for (const BuiltInTab& tab : BuiltInEffectTable())
        for (const BuiltInEffect& effect : tab.effects) {
            const std::string name = platform::Utf16ToUtf8(effect.resource);
            SCOPED_TRACE(name);
            const resources::Resource* r = resources::Find("wave", name);
            ASSERT_NE(r, nullptr);
            EXPECT_LE(r->size, 1400000u);
            const WaveInfo info = ReadWave(r->data, r->size);
            ASSERT_TRUE(info.ok);
            EXPECT_EQ(info.format, 1u);
            EXPECT_EQ(info.channels, 1u);
            EXPECT_EQ(info.rate, 48000u);
            EXPECT_EQ(info.bits, 16u);
            // 16-bit mono at 48000 Hz is 96000 bytes a second, so the bounds are 24000 and 384000
            // bytes.
            EXPECT_GE(info.dataBytes, 48000u * 2 / 4) << "a quarter second at least";
            EXPECT_LE(info.dataBytes, 48000u * 2 * 4) << "four seconds at most";
        }
}

TEST(Resources, LookupIgnoresCaseOfTypeAndName)
{
    const resources::Resource* upper = resources::Find("WAVE", "ZCR_CCYX");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->name, "ZCR_CCYX");
    EXPECT_EQ(resources::Find("Wave", "zcr_ccyx"), upper);
    EXPECT_EQ(resources::Find("WAVE", "zcr_ccy"), nullptr);
    EXPECT_EQ(resources::Find("LAYOUT", "zcr_ccyx"), nullptr);
}

TEST(Resources, LoadWaveResourceNeedsLoadedSettings)
{
    ScratchFolder scratch;
    CMoodApp app(
        AppFolders{scratch.ProgramFolder(), AppFolders::MakeUserFolder(scratch.Path().string() + "/home/data")});
    size_t size = 7;
    // Before settings are loaded the lookup fails and leaves size as it was.
    EXPECT_EQ(app.LoadWaveResource(u"zcr_ccyx", size), nullptr);
    EXPECT_EQ(size, 7u);
    app.LoadOrCreateSettings();
    const std::uint8_t* bytes = app.LoadWaveResource(u"zcr_ccyx", size);
    ASSERT_NE(bytes, nullptr);
    // The returned bytes are the packed resource itself, found here despite the lower-case name.
    EXPECT_EQ(bytes, resources::Find("WAVE", "ZCR_CCYX")->data);
    EXPECT_EQ(size, resources::Find("WAVE", "ZCR_CCYX")->size);
    EXPECT_EQ(app.LoadWaveResource(u"", size), nullptr);
    EXPECT_EQ(app.LoadWaveResource(u"nothing", size), nullptr);
}

}  // namespace
