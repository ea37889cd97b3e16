#include "audio/analysis/WSpectrumGraph.h"

#include "BitmapPng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using platform::Bitmap;
using platform::ColorRef;
using platform::DeviceContext;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Target {
    Target(int w, int h) : bitmap(Bitmap::Create(w, h, 32)) { dc.SelectBitmap(bitmap.get()); }
    ColorRef At(int x, int y) const { return bitmap->GetColor(x, y); }
    std::unique_ptr<Bitmap> bitmap;
    DeviceContext dc;
};

// Fills the graph's sample buffer with a sine per channel (left at f0,
// right at f1 Hz) and updates the graph with it.
int Feed(WSpectrumGraph& graph, std::uint32_t points, double f0, double f1, double rate = 44100, double amp = 12000)
{
    std::uint32_t* buffer = graph.GetSampleBuffer();
    for (std::uint32_t i = 0; i < points; ++i) {
        const auto l = static_cast<std::int16_t>(std::lround(amp * std::sin(2 * kPi * f0 * i / rate)));
        const auto r = static_cast<std::int16_t>(std::lround(amp * std::sin(2 * kPi * f1 * i / rate)));
        buffer[i] = static_cast<std::uint16_t>(l) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(r)) << 16);
    }
    return graph.Update(buffer, points);
}

TEST(WSpectrumGraph, DrawNeedsConfigurationAndAMinimumSize)
{
    WSpectrumGraph graph;
    Target target(200, 100);
    EXPECT_EQ(graph.Draw(target.dc, 0, 0, 100, 60), 0);  // not configured
    EXPECT_EQ(graph.GetSampleBuffer(), nullptr);
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    EXPECT_EQ(graph.Draw(target.dc, 0, 0, 99, 60), 0);
    EXPECT_EQ(graph.Draw(target.dc, 0, 0, 100, 59), 0);
    EXPECT_EQ(target.At(0, 0), 0u);  // nothing drawn
    EXPECT_EQ(graph.Draw(target.dc, 0, 0, 100, 60), 1);
    EXPECT_EQ(target.At(2, 2), 0x514741u);
}

TEST(WSpectrumGraph, ConfigureOnlyOnChangeAndRecoversFromRefusal)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(1024, 44100, 2, 16), 1);
    EXPECT_EQ(graph.LogAxisOffset(), 20);
    std::uint32_t* buffer = graph.GetSampleBuffer();
    EXPECT_EQ(graph.Configure(1024, 44100, 2, 16), 1);
    EXPECT_EQ(graph.GetSampleBuffer(), buffer);  // nothing rebuilt
    EXPECT_EQ(graph.Configure(1000, 44100, 2, 16), 0);
    EXPECT_EQ(graph.GetSampleBuffer(), nullptr);
    EXPECT_EQ(graph.Configure(1, 44100, 2, 16), 0);  // below two points
    ASSERT_EQ(graph.Configure(2048, 48000, 2, 16), 1);
    EXPECT_EQ(graph.LogAxisOffset(), 40);
    ASSERT_EQ(graph.Configure(512, 48000, 2, 16), 1);
    EXPECT_EQ(graph.LogAxisOffset(), 10);
}

TEST(WSpectrumGraph, ParameterSettersAndReaders)
{
    WSpectrumGraph graph;
    EXPECT_EQ(graph.GetTransparency(), 25);
    EXPECT_EQ(graph.SetTransparency(-5), 1);
    EXPECT_EQ(graph.GetTransparency(), 0);
    EXPECT_EQ(graph.SetTransparency(150), 1);
    EXPECT_EQ(graph.GetTransparency(), 100);
    EXPECT_EQ(graph.SetColor(16, 0x123456), 0);
    EXPECT_EQ(graph.SetColor(-1, 0x123456), 0);
    EXPECT_EQ(graph.SetColor(15, 0x123456), 1);
    EXPECT_EQ(graph.GetColor(15), 0x123456u);
    EXPECT_EQ(graph.FrequencyScale(-1), 1);
    EXPECT_EQ(graph.FrequencyScale(0), 1);
    EXPECT_EQ(graph.FrequencyScale(-1), 0);
    EXPECT_EQ(graph.BackgroundVisible(-1), 0);
    EXPECT_EQ(graph.GetWindowType(), 1);  // the analyser's type until configured
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    EXPECT_EQ(graph.GetWindowType(), 12);
    graph.SetWindowType(3);
    EXPECT_EQ(graph.GetWindowType(), 3);
}

TEST(WSpectrumGraph, RebuildsOnParameterChangesButNotOnTransparency)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    Target target(300, 120);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 300, 120), 1);
    EXPECT_EQ(graph.SurfaceWidth(), 300);
    graph.SetTransparency(60);
    EXPECT_EQ(graph.SurfaceWidth(), 300);
    graph.SetColor(0, 0x0000FF);
    EXPECT_EQ(graph.SurfaceWidth(), 0);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 300, 120), 1);
    EXPECT_EQ(target.At(2, 2), 0x0000FFu);
    graph.Option9(0);
    EXPECT_EQ(graph.SurfaceWidth(), 0);
}

TEST(WSpectrumGraph, BackgroundFrameAndPlotProbes)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    Target target(400, 150);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 400, 150), 1);
    // Frame: black outline, white one inside, then the surround colour.
    EXPECT_EQ(target.At(0, 0), 0x000000u);
    EXPECT_EQ(target.At(399, 149), 0x000000u);
    EXPECT_EQ(target.At(1, 1), 0xFFFFFFu);
    EXPECT_EQ(target.At(398, 148), 0xFFFFFFu);
    EXPECT_EQ(target.At(2, 2), 0x514741u);
    // Plot: (3, 3) to (399 − 3 − 14 − 13, 149 − 3 − 17).
    const auto& plot = graph.PlotRect();
    EXPECT_EQ(plot.left, 3);
    EXPECT_EQ(plot.top, 3);
    EXPECT_EQ(plot.right, 369);
    EXPECT_EQ(plot.bottom, 129);
    EXPECT_FLOAT_EQ(graph.XScale(), 366.0f / 256.0f);
    EXPECT_FLOAT_EQ(graph.YScale(), 127.0f / 120.0f);
    // Harmonic 0 at the left edge, the last at the right edge, harmonic 1 on
    // the logarithmic axis at D·ln(11/10)/ln(266/10).
    const auto* points = graph.LeftPoints();
    EXPECT_EQ(points[0].x, 3);
    EXPECT_EQ(points[256].x, 369);
    EXPECT_EQ(points[1].x, 3 + static_cast<int>(366 * std::log(1.1) / std::log(26.6)));
    // Decibel scale: 127 rows, u = 4, q = 30 → the 30 dB row: lines at k·(126/4).
    for (int k = 0; k <= 4; ++k) {
        const int y = 129 - static_cast<int>(k * (126.0f / 4.0f));
        EXPECT_EQ(target.At(370, y), 0xFFFFFFu) << k;  // tick
        EXPECT_EQ(target.At(373, y), 0xFFFFFFu) << k;
        EXPECT_EQ(target.At(374, y), 0x514741u) << k;  // the tick leaves out its end
    }
    // Frequency ticks below the plot start at bottom + 1, white.
    EXPECT_EQ(target.At(3, 130), 0xFFFFFFu);
    EXPECT_EQ(target.At(3, 133), 0xFFFFFFu);
    EXPECT_EQ(target.At(3, 134), 0x514741u);
}

TEST(WSpectrumGraph, ScalesOffGiveThePlotTheirRoom)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    graph.FrequencyScale(0);
    graph.DecibelScale(0);
    Target target(400, 150);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 400, 150), 1);
    EXPECT_EQ(graph.PlotRect().right, 396);
    EXPECT_EQ(graph.PlotRect().bottom, 146);
}

TEST(WSpectrumGraph, NarrowLinearPlotGroupsHarmonics)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(2048, 44100, 2, 16), 1);
    graph.SetXAxisMode(1);
    Target target(200, 100);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 200, 100), 1);
    EXPECT_LT(graph.XScale(), 1.0f);
    const std::uint32_t count = graph.PointCount();
    EXPECT_LT(count, 1025u);
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        total += graph.GroupSizes()[i];
        if (i > 0) {
            EXPECT_GT(graph.LeftPoints()[i].x, graph.LeftPoints()[i - 1].x);
        }
    }
    EXPECT_EQ(total, 1025u);
    // A wide plot in linear mode keeps every harmonic.
    WSpectrumGraph wide;
    ASSERT_EQ(wide.Configure(256, 44100, 2, 16), 1);
    wide.SetXAxisMode(1);
    Target big(600, 200);
    ASSERT_EQ(wide.Draw(big.dc, 0, 0, 600, 200), 1);
    EXPECT_EQ(wide.PointCount(), 129u);
}

TEST(WSpectrumGraph, NothingPlayingKeepsTheCurvesOnTheBaseLine)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    Target target(400, 150);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 400, 150), 1);
    Feed(graph, 512, 1000, 5000);
    EXPECT_EQ(graph.Update(graph.GetSampleBuffer(), 0), 0);
    for (std::uint32_t i = 0; i < graph.PointCount(); ++i) {
        EXPECT_EQ(graph.LeftPoints()[i].y, 129);
        EXPECT_EQ(graph.RightPoints()[i].y, 129);
    }
}

TEST(WSpectrumGraph, UpdatesMovePointsHalfWayTowardsTheLevel)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    graph.SetXAxisMode(1);
    Target target(600, 200);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 600, 200), 1);
    const int base = graph.PlotRect().bottom;
    // Left at harmonic 40, right at harmonic 100 (bin-centred).
    const double f0 = 40 * 44100.0 / 512, f1 = 100 * 44100.0 / 512;
    ASSERT_EQ(Feed(graph, 512, f0, f1), 1);
    const int y1 = graph.LeftPoints()[40].y;
    EXPECT_LT(y1, base - 20);
    ASSERT_EQ(Feed(graph, 512, f0, f1), 1);
    const int y2 = graph.LeftPoints()[40].y;
    // The target t satisfies y1 = (base + t)/2 and y2 = (y1 + t)/2.
    const int t = 2 * y1 - base;
    EXPECT_NEAR(y2, (y1 + t) / 2, 1);
    EXPECT_LT(graph.RightPoints()[100].y, base - 20);
    EXPECT_GT(graph.RightPoints()[40].y, graph.LeftPoints()[40].y + 20);
}

// Pixel probes of the curve types after the curves have settled: the left
// channel's pen colour where the left peak is, areas blended with the plot.
TEST(WSpectrumGraph, GraphTypesDrawTheirCurvesAndSaveAPicture)
{
    const char* names[] = {"lines-right-left", "lines-left-right", "areas-right-left", "areas-left-right",
                           "steps-right-left", "steps-left-right", "spectrogram"};
    for (std::uint32_t type = 0; type <= 6; ++type) {
        WSpectrumGraph graph;
        ASSERT_EQ(graph.Configure(1024, 44100, 2, 16), 1);
        graph.SetGraphType(type);
        graph.SetOption5(1);
        Target target(640, 240);
        const double f0 = 40 * 44100.0 / 1024, f1 = 200 * 44100.0 / 1024;
        for (int frame = 0; frame < 200; ++frame) {
            const double sweep = type == 6 ? (frame % 100) * 80.0 : 0.0;
            Feed(graph, 1024, f0 + sweep, f1 + sweep * 0.5);
            ASSERT_EQ(graph.Draw(target.dc, 0, 0, 640, 240), 1);
        }
        const std::string path = std::string(names[type]) + ".png";
        EXPECT_TRUE(SaveBitmapPng(*target.bitmap, path)) << path;
        if (type == 6) {
            // The cursor column after 200 draws: column 200 % (640 − 4) + 2.
            EXPECT_EQ(target.At(202, 240 - 1 - 2), platform::Rgb(200, 200, 200));
            EXPECT_EQ(target.At(400, 3), 0u);  // columns not written yet keep the black plot
            continue;
        }
        // The left peak at harmonic 40: the pen colour of the left channel
        // on its column, near the peak height.
        const auto& p = graph.LeftPoints()[40];
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
            found = target.At(p.x, p.y + dy) == 0xFFC030u;
        EXPECT_TRUE(found) << names[type];
        if (type == 2 || type == 3) {
            // Under the left peak, above the right curve: left area blended
            // over the black plot: (0·64 + area·191) >> 8 per channel.
            const ColorRef area = 0x6E3000;
            const int y = (p.y + graph.PlotRect().bottom) / 2;
            const ColorRef expected = platform::Rgb(static_cast<std::uint8_t>((platform::RedOf(area) * 191) >> 8),
                                                    static_cast<std::uint8_t>((platform::GreenOf(area) * 191) >> 8),
                                                    static_cast<std::uint8_t>((platform::BlueOf(area) * 191) >> 8));
            EXPECT_EQ(target.At(p.x + 1, y), expected) << names[type];
        }
    }
}

TEST(WSpectrumGraph, LinearAxisWithThePictureBehindThePlot)
{
    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(1024, 44100, 2, 16), 1);
    graph.SetXAxisMode(1);
    graph.BackgroundVisible(1);
    Target target(640, 240);
    for (int frame = 0; frame < 20; ++frame) {
        Feed(graph, 1024, 40 * 44100.0 / 1024, 200 * 44100.0 / 1024);
        ASSERT_EQ(graph.Draw(target.dc, 0, 0, 640, 240), 1);
    }
    EXPECT_TRUE(SaveBitmapPng(*target.bitmap, "lines-linear-picture.png"));
    // The built-in 89 × 87 picture sits at (W/2 − 89/2, Hp/2 − 87/2) with
    // W = right − left + 1 and Hp = bottom − top; its pixels are not the
    // black plot fill.
    const auto& plot = graph.PlotRect();
    const int px = (plot.right - plot.left + 1) / 2 - 89 / 2;
    const int py = (plot.bottom - plot.top) / 2 - 87 / 2;
    EXPECT_NE(graph.BackgroundSurface()->GetColor(px + 80, py + 80), 0u);
    EXPECT_EQ(graph.BackgroundSurface()->GetColor(px + 95, py + 80), 0u);
    // Linear axis: harmonic i at left + trunc(i·x scale).
    EXPECT_EQ(graph.LeftPoints()[200].x, plot.left + static_cast<int>(200 * graph.XScale()));
}

TEST(WSpectrumGraph, SpectrogramRampAndColumns)
{
    EXPECT_EQ(WSpectrumGraph::RampColor(0), 0u);
    EXPECT_EQ(WSpectrumGraph::RampColor(10), platform::Rgb(5, 2, 41));
    EXPECT_EQ(WSpectrumGraph::RampColor(70), platform::Rgb(223, 3, 37));
    EXPECT_EQ(WSpectrumGraph::RampColor(119), platform::Rgb(248, 254, 237));
    EXPECT_EQ(WSpectrumGraph::RampColor(500), platform::Rgb(248, 254, 237));
    // Between stops: interpolated.
    const ColorRef c = WSpectrumGraph::RampColor(85);
    EXPECT_GT(platform::GreenOf(c), 74);
    EXPECT_LT(platform::GreenOf(c), 167);

    WSpectrumGraph graph;
    ASSERT_EQ(graph.Configure(512, 44100, 2, 16), 1);
    graph.SetGraphType(6);
    Target target(120, 80);
    ASSERT_EQ(graph.Draw(target.dc, 0, 0, 120, 80), 1);
    // Type 6: no scales, the plot keeps its full size, positions run upward.
    EXPECT_EQ(graph.PlotRect().right, 116);
    EXPECT_EQ(graph.PlotRect().bottom, 76);
    EXPECT_EQ(graph.LeftPoints()[0].x, 0);
    // The wrap: after width − 4 draws the column is back at 0.
    for (int i = 1; i < 116; ++i)
        ASSERT_EQ(graph.Draw(target.dc, 0, 0, 120, 80), 1);
    EXPECT_EQ(target.At(2, 80 - 3), platform::Rgb(200, 200, 200));  // cursor back at column 0
}

}  // namespace
