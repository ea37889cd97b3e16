// The player's analysis operations: spectrum data of what is sounding, the
// spectrum graph drawn into a context or a window, its options, and tempo
// measurement of the open stream and of a file.
#include "tests/audio/player/PlayerTestSupport.h"
#include "tests/audio/analysis/BpmTestSupport.h"

#include "audio/DrawingHandles.h"
#include "platform/WindowCanvas.h"

#include <algorithm>
#include <cmath>

using namespace playertest;
using namespace libQEAudio;

namespace {

// Left at f0, right at f1 Hz.
std::vector<std::int16_t> TwoTones(std::uint32_t frames, double f0, double f1)
{
    // Interleaved stereo: frame i fills slot 2i (left) and 2i+1 (right). The phase comes from the
    // frame index over kRate. An amplitude of 12000 keeps every value inside the int16 range.
    std::vector<std::int16_t> s(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * f0 * i / kRate));
        s[2 * i + 1] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * f1 * i / kRate));
    }
    return s;
}

// bitmap is declared before dc, so it exists before the constructor body selects it into the
// context. Members are destroyed in reverse order, so dc goes before bitmap.
struct Surface {
    Surface(int w, int h) : bitmap(platform::Bitmap::Create(w, h, 32)) { dc.SelectBitmap(bitmap.get()); }
    std::unique_ptr<platform::Bitmap> bitmap;
    platform::DeviceContext dc;
};

class PlayerAnalysisTest : public PlayerTest {
protected:
    // The image is kept in a member so the bytes handed to OpenMemory stay alive as long as the
    // fixture. Format sfWav selects the WAVE decoder directly.
    void OpenWave(const std::vector<std::int16_t>& samples)
    {
        image = WaveImage(samples, kRate);
        ASSERT_EQ(player->OpenMemory(1, 0, image.data(), static_cast<std::uint32_t>(image.size()), sfWav), 1)
            << player->GetErrorTextA();
    }
    std::vector<std::uint8_t> image;
};

TEST_F(PlayerAnalysisTest, SpectrumWhileNothingPlaysIsZeroFilled)
{
    int harmonics = 0;
    // 257 entries is 512/2+1 bins. The four output arrays are prefilled with 7, so the zero check
    // shows the call really wrote every entry.
    std::vector<int> f(257), la(257, 7), ra(257, 7), lp(257, 7), rp(257, 7);
    EXPECT_EQ(player->GetSpectrum(512, 12, &harmonics, f.data(), la.data(), ra.data(), lp.data(), rp.data()), 1);
    EXPECT_EQ(harmonics, 257);
    // Bin spacing is rate/size. With no stream the rate is 44100, so 44100/512 = 86.13 and bin 1
    // reads 86.
    EXPECT_EQ(f[1], 86);  // 44100 Hz without a stream
    for (int k = 0; k < 257; ++k)
        EXPECT_EQ(la[k] | ra[k] | lp[k] | rp[k], 0) << k;
    // A size of 0 with every output null still succeeds.
    EXPECT_EQ(player->GetSpectrum(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Sizes such as 1, 3, 1000, a negative one and 2^20 are refused with 0 and the
    // invalid-parameters text.
    for (int bad : {1, 3, 1000, -512, 1 << 20}) {
        EXPECT_EQ(player->GetSpectrum(bad, 1, &harmonics, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << bad;
        EXPECT_EQ(Error(), u"Invalid function parameters.");
    }
}

TEST_F(PlayerAnalysisTest, SpectrumOfWhatIsSoundingShowsBothChannels)
{
    sim->SetManual(true);  // the ring stays full of the stream's first buffers
    OpenWave(TwoTones(kRate * 2, 1000, 5000));
    ASSERT_EQ(player->Play(), 1);
    int harmonics = 0;
    std::vector<int> left(513), right(513);
    // The spectrum is polled until the left bin where the 1000 Hz tone falls passes 60. That bin
    // is the one the peak check below expects.
    ASSERT_TRUE(WaitUntil([&] {
        player->GetSpectrum(1024, 12, &harmonics, nullptr, left.data(), right.data(), nullptr, nullptr);
        return left[23] > 60;
    }));
    // A 1024-point request yields 1024/2+1 = 513 bins.
    EXPECT_EQ(harmonics, 513);
    // Gives the index of the largest bin; on a tie, the first one.
    const auto peak = [](const std::vector<int>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
    // Expected bin = frequency × size / rate, allowed to be off by one bin either way.
    EXPECT_NEAR(peak(left), 1000.0 * 1024 / kRate, 1.0);
    EXPECT_NEAR(peak(right), 5000.0 * 1024 / kRate, 1.0);
    player->Stop();
}

TEST_F(PlayerAnalysisTest, GraphDrawsIntoAContextAndAWindow)
{
    Surface target(400, 150);
    EXPECT_EQ(player->DrawSpectrum(HandleFromContext(&target.dc), 0, 0, 400, 150), 1);
    // Pixel (2,2) lies outside the plot area, so it shows the surround colour while no data is
    // drawn.
    EXPECT_EQ(target.bitmap->GetColor(2, 2), 0x514741u);      // the surround of an empty graph
    EXPECT_EQ(player->DrawSpectrum(nullptr, 0, 0, 0, 0), 1);  // destroys the graph

    // No window surface: refused rather than taken for a null context.
    EXPECT_EQ(player->DrawSpectrumWnd(reinterpret_cast<HWND>(0x1234), 0, 0, 400, 150), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");

    // The window surface used here draws into a test bitmap instead of a real window.
    struct Canvas : platform::WindowCanvas {
        explicit Canvas(platform::Bitmap* b) { dc.SelectBitmap(b); }
        platform::DeviceContext& Context() override { return dc; }
        platform::DeviceContext dc;
    };
    Surface window(300, 120);
    // The provider answers only for handle 0x1234. Any other handle gets nullptr, which is why the
    // 0x9999 call below returns 0.
    platform::SetWindowCanvasProvider([&](const void* w) -> std::unique_ptr<platform::WindowCanvas> {
        if (w != reinterpret_cast<const void*>(0x1234))
            return nullptr;
        return std::make_unique<Canvas>(window.bitmap.get());
    });
    EXPECT_EQ(player->DrawSpectrumWnd(reinterpret_cast<HWND>(0x1234), 10, 10, 200, 100), 1);
    // The graph is drawn at offset (10,10), so its frame starts there, and the pixel one step
    // inside is white.
    EXPECT_EQ(window.bitmap->GetColor(10, 10), 0u);  // the black outer frame
    EXPECT_EQ(window.bitmap->GetColor(11, 11), 0xFFFFFFu);
    EXPECT_EQ(player->DrawSpectrumWnd(reinterpret_cast<HWND>(0x9999), 0, 0, 200, 100), 0);
    // An empty provider is installed so the lambda's captured Surface is not reached after this
    // test.
    platform::SetWindowCanvasProvider({});
}

TEST_F(PlayerAnalysisTest, SpectrumOptions)
{
    // These are the defaults: option 1 reads 512, option 6 reads 25 and option 11 reads 0. Reading
    // option 13 is refused.
    EXPECT_EQ(player->GetSpectrumOption(1), 512);
    EXPECT_EQ(player->GetSpectrumOption(11), 0);
    EXPECT_EQ(player->GetSpectrumOption(6), 25);
    EXPECT_EQ(player->GetSpectrumOption(13), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    struct Case {
        int id, value, result, readBack;
    };
    // Each case is id, value, the expected setter result and the value read back. {1,1000,0,1024}:
    // a refused size keeps the earlier 1024. {6,150,1,100}: accepted but read back as 100.
    const Case cases[] = {
        {1, 1024, 1, 1024}, {1, 1000, 0, 1024}, {1, 1, 0, 1024},  {2, 3, 1, 3}, {3, 10, 1, 10},
        {4, 1, 1, 1},       {5, 1, 1, 1},       {6, 150, 1, 100}, {7, 0, 1, 0}, {8, 0, 1, 0},
        {9, 0, 1, 0},       {10, 0, 1, 0},      {11, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player->SetSpectrumOption(c.id, c.value), c.result) << c.id << " = " << c.value;
        EXPECT_EQ(player->GetSpectrumOption(c.id), c.readBack) << c.id;
    }
    // Options 12 and 13 can be set, although reading 13 fails (see above). Ids 0 and 29 are
    // refused.
    EXPECT_EQ(player->SetSpectrumOption(13, 0x0000FF), 1);
    EXPECT_EQ(player->SetSpectrumOption(12, 0), 1);
    EXPECT_EQ(player->SetSpectrumOption(0, 1), 0);
    EXPECT_EQ(player->SetSpectrumOption(29, 1), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
}

TEST_F(PlayerAnalysisTest, MeasureBpmOfTheOpenStreamLeavesItStoppedAtTheStart)
{
    // With no stream open, the call returns 0 and reports the stream as closed.
    EXPECT_EQ(player->MeasureBpm(0), 0);
    EXPECT_EQ(Error(), u"Stream is closed.");
    OpenWave(ClickTrack(120, 40));
    const int bpm = player->MeasureBpm(0);
    EXPECT_NEAR(bpm, 120, 1) << player->GetErrorTextA();
    // After measuring, the stream is back at sample 0 and not playing.
    TimeRecord position{};
    player->GetPlayPosition(&position);
    EXPECT_EQ(position.samples, 0u);
    EXPECT_EQ(Status().fPlay, 0u);
    // Silence has no tempo.
    OpenWave(std::vector<std::int16_t>(kRate * 2 * 3, 0));
    EXPECT_EQ(player->MeasureBpm(0), 0);
    EXPECT_EQ(Error(), u"Fail to detect beat value.");
}

TEST_F(PlayerAnalysisTest, MeasureFileBpmReadsTheFile)
{
    const auto path = WriteFile("clicks-90.wav", WaveImage(ClickTrack(90, 40), kRate));
    EXPECT_NEAR(player->MeasureFileBpm(U16(path).c_str(), 0, 0), 90, 1) << player->GetErrorTextA();
    // The 8-bit twin takes the same path as a narrow string.
    EXPECT_NEAR(player->MeasureFileBpmA(path.string().c_str(), 0, 0), 90, 1);
    EXPECT_EQ(player->MeasureFileBpm(nullptr, 0, 0), 0);
    EXPECT_EQ(Error(), u"Invalid function parameters.");
    // A missing file fails; the exact text is left open, only that some error was set.
    EXPECT_EQ(player->MeasureFileBpm(u"/nonexistent/clicks.wav", 0, 0), 0);
    EXPECT_NE(Error(), u"No error.");
}

}  // namespace
