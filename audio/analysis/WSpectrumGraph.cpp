/*
 * Draws the spectrum of incoming PCM as lines, filled areas, steps or a scrolling spectrogram.
 * Configure sets up the analyser and the per-harmonic arrays. Update analyses each block and eases
 * every point halfway toward its new level. Draw builds off-screen surfaces and glyph fonts for
 * the requested size when it changes, renders the chosen graph type on the output surface and
 * copies that surface to the target. Update and Draw refuse until Configure has succeeded, as both
 * need the level arrays.
 */
#include "audio/analysis/WSpectrumGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using platform::Bitmap;
using platform::ColorRef;
using platform::DeviceContext;
using platform::Pen;
using platform::Point;
using platform::Rect;

namespace {

// PrepareSurfaces takes entries 7..10 as the four pens and entries 11..14 as the four brushes.
constexpr ColorRef kDefaultColors[WSpectrumGraph::kColorCount] = {
    0x514741, 0x000000, 0x606060, 0x606060, 0x303030, 0xFFFFFF, 0xFFFFFF, 0xFFC030,
    0xA830FF, 0x7D4074, 0xA64055, 0x6E3000, 0x280064, 0x7B3021, 0x4C1064, 0x000000,
};

// Log-axis offsets by point count 2^(j+1), j = 0..15.
constexpr int kLogOffsets[16] = {1, 1, 1, 1, 1, 1, 2, 5, 10, 20, 40, 80, 160, 320, 640, 1280};

// Seven bands of kGlyphHeight rows fill the 49-row picture; the widest band, three 5-pixel glyphs,
// spans all 15 columns.
const char kGlyphMap[] = "06 H4\r\n05 503\r\n05 dB8\r\n05 67\r\n05 29\r\n04 z\r\n03 1";
constexpr int kGlyphHeight = 7;
constexpr int kGlyphPictureWidth = 15;
constexpr int kGlyphPictureHeight = 49;

// The glyph picture, top row first; X is a set bit.
const char* const kGlyphRows[kGlyphPictureHeight] = {
    "X...X....X.....", "X...X...XX.....", "X...X..X.X.....", "XXXXX.X..X.....", "X...X.XXXXX....", "X...X....X.....",
    "X...X....X.....", ".XXX..XX...XX..", ".X...X..X.X..X.", "XXX..X..X....X.", "X..X.X..X...X..", "...X.X..X....X.",
    "X..X.X..X.X..X.", ".XX...XX...XX..", "...X.XXX...XX..", "...X.X..X.X..X.", ".XXX.X..X.X..X.", "X..X.XXXX..XX..",
    "X..X.X..X.X..X.", "X..X.X..X.X..X.", ".XXX.XXX...XX..", ".XX..XXXX......", "X..X....X......", "XXX....X.......",
    "X..X...X.......", "X..X..X........", "X..X..X........", ".XX...X........", ".XX...XX.......", "X..X.X..X......",
    "...X.X..X......", "..X..X..X......", "..X...XXX......", ".X...X..X......", "XXXX..XX.......", "...............",
    "...............", "XXX............", "..X............", ".X.............", "X..............", "XXX............",
    ".X.............", "XX.............", ".X.............", ".X.............", ".X.............", ".X.............",
    ".X.............",
};

// Stops of the spectrogram ramp (index, red, green, blue); the colours in
// between are interpolated.
struct RampStop {
    int index;
    int r, g, b;
};
constexpr RampStop kRampStops[] = {
    {0, 0, 0, 0},         {10, 5, 2, 41},       {20, 22, 1, 58},      {30, 56, 2, 82},   {40, 104, 2, 106},
    {50, 143, 2, 105},    {60, 184, 3, 78},     {70, 223, 3, 37},     {80, 252, 74, 26}, {90, 253, 167, 81},
    {100, 253, 227, 134}, {110, 248, 254, 198}, {119, 248, 254, 237},
};

}  // namespace

WSpectrumGraph::WSpectrumGraph()
{
    std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), m_colors);
    // The built-in picture: an 89 × 87 256-colour picture, a soft diagonal
    // ramp in the plot's blue.
    std::vector<std::uint8_t> table(256 * 4);
    for (int i = 0; i < 256; ++i) {
        // Entry 255 comes out as blue 127, green 51 and red 31, so higher indices give a brighter
        // blue.
        table[4 * i] = static_cast<std::uint8_t>(i / 2);      // blue
        table[4 * i + 1] = static_cast<std::uint8_t>(i / 5);  // green
        table[4 * i + 2] = static_cast<std::uint8_t>(i / 8);  // red
    }
    // 92 is 89 rounded up to a multiple of 4, the row size of a 4-byte-aligned 8-bit row. Index
    // (row+col)·255/174 runs from 0 to 255 at the far corner, since 86 + 88 = 174.
    const int stride = 92;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * 87);
    for (int row = 0; row < 87; ++row)
        for (int col = 0; col < 89; ++col)
            pixels[static_cast<std::size_t>(row) * stride + col] = static_cast<std::uint8_t>((row + col) * 255 / 174);
    m_builtInPicture = create_palette_dib(nullptr, 89, 87, 8, table.data(), 256, pixels.data(), pixels.size());
}

WSpectrumGraph::~WSpectrumGraph()
{
    FreeArrays();
    FreeSurfaces();
}

const char* WSpectrumGraph::GlyphMap()
{
    return kGlyphMap;
}

std::unique_ptr<Bitmap> WSpectrumGraph::MakeGlyphPicture(bool inverted)
{
    // Bottom-up rows of 4 bytes, the leftmost pixel in the highest bit.
    std::uint8_t pixels[kGlyphPictureHeight * 4] = {};
    for (int row = 0; row < kGlyphPictureHeight; ++row) {
        // Rows are stored in reverse because the bitmap is bottom-up. Each 15-pixel row fits in 2
        // bytes, padded to 4.
        std::uint8_t* stored = pixels + (kGlyphPictureHeight - 1 - row) * 4;
        for (int col = 0; col < kGlyphPictureWidth; ++col)
            if (kGlyphRows[row][col] == 'X')
                stored[col / 8] |= static_cast<std::uint8_t>(0x80u >> (col % 8));
    }
    const std::uint8_t blackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::uint8_t whiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    // The normal picture shows set bits white on black; the inverted one, used for the shadow
    // font, shows them black on white.
    return create_palette_dib(nullptr, kGlyphPictureWidth, kGlyphPictureHeight, 1, inverted ? whiteBlack : blackWhite,
                              2, pixels, sizeof(pixels));
}

ColorRef WSpectrumGraph::RampColor(int index)
{
    index = std::clamp(index, 0, 119);
    // Takes the first stop at or above index and interpolates from the stop before it. For index
    // 45, between stops 40 and 50, red is 104 + 39·5/10 = 123, green stays 2, and blue is 106 +
    // (−5)/10 = 106.
    for (std::size_t s = 1; s < std::size(kRampStops); ++s) {
        const RampStop& a = kRampStops[s - 1];
        const RampStop& b = kRampStops[s];
        if (index > b.index)
            continue;
        const int span = b.index - a.index;
        const int t = index - a.index;
        auto mix = [&](int from, int to) { return static_cast<std::uint8_t>(from + (to - from) * t / span); };
        return platform::Rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    }
    return platform::Rgb(248, 254, 237);
}

int WSpectrumGraph::Flag(int& field, int value)
{
    // −1 reads the current value without changing it; any other value is stored and triggers
    // Rebuild, and the call returns 1.
    if (value == -1)
        return field;
    field = value;
    Rebuild();
    return 1;
}

void WSpectrumGraph::UpdateWeights()
{
    // The two weights always add up to 255: 30% gives 70·255/100 = 178 for the area and 77 for the
    // background.
    m_areaWeight = (100 - m_transparency) * 255 / 100;
    m_backgroundWeight = 255 - m_areaWeight;
}

int WSpectrumGraph::SetGraphType(std::uint32_t type)
{
    m_graphType = type;
    m_column = 0;
    // The spectrogram starts again at the left edge on a freshly painted background.
    m_restart = 1;
    Rebuild();
    return 1;
}

int WSpectrumGraph::SetWindowType(int type)
{
    m_windowType = type;
    // The type is stored even when the analyser is not set up and SetWindow refuses; Configure
    // applies it again.
    m_analyzer.SetWindow(type);
    return 1;
}

int WSpectrumGraph::SetXAxisMode(int mode)
{
    m_axisMode = mode;
    Rebuild();
    return 1;
}

int WSpectrumGraph::SetOption5(int minorGrid)
{
    m_minorGrid = minorGrid;
    Rebuild();
    return 1;
}

int WSpectrumGraph::SetTransparency(int percent)
{
    m_transparency = std::clamp(percent, 0, 100);
    UpdateWeights();
    return 1;
}

int WSpectrumGraph::SetBackgroundBitmap(const Bitmap* picture)
{
    // A null picture returns to the built-in picture, whose size is 89 × 87.
    if (!picture) {
        m_callerPicture.reset();
        m_pictureWidth = 89;
        m_pictureHeight = 87;
        Rebuild();
        return 1;
    }
    auto copy = CopyAsDeviceBitmap(*picture);
    // On a failed copy the previous picture stays in use and 0 is returned.
    if (!copy)
        return 0;
    m_callerPicture = std::move(copy);
    m_pictureWidth = picture->Width();
    m_pictureHeight = picture->Height();
    Rebuild();
    return 1;
}

const Bitmap* WSpectrumGraph::GetBackgroundBitmap() const
{
    return m_callerPicture ? m_callerPicture.get() : m_builtInPicture.get();
}

int WSpectrumGraph::SetColor(int index, ColorRef color)
{
    if (index < 0 || index >= kColorCount)
        return 0;
    m_colors[index] = color;
    Rebuild();
    return 1;
}

ColorRef WSpectrumGraph::GetColor(int index) const
{
    return index >= 0 && index < kColorCount ? m_colors[index] : 0;
}

int WSpectrumGraph::Configure(std::uint32_t points, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits)
{
    // The same format, once configured, keeps the arrays, surfaces and smoothed points unchanged.
    if (points == m_points && rate == m_rate && channels == m_channels && bits == m_bits && m_points != 0)
        return 1;
    m_resetPoints = 1;
    m_analyzer.Reset();
    FreeArrays();
    FreeSurfaces();
    m_pointCount = 0;
    auto clear = [this] { m_points = m_rate = m_channels = m_bits = m_harmonics = 0; };
    if (!m_analyzer.Init(points, rate, channels, bits)) {
        // On failure every format field reads 0 and the arrays are empty, so Update and Draw
        // refuse.
        clear();
        return 0;
    }
    // Init restores a rectangular window, so the chosen window type is applied again.
    m_analyzer.SetWindow(m_windowType);
    m_logOffset = 1;
    // Entry j applies when points = 2^(j+1): 1024 = 2 << 9 gives j = 9 and an offset of 20. Counts
    // above 2^16 keep 1.
    for (int j = 0; j < 16; ++j)
        if (points == (2u << j))
            m_logOffset = kLogOffsets[j];
    m_points = points;
    m_harmonics = m_analyzer.GetHarmonicCount();
    m_channels = channels;
    m_bits = bits;
    m_rate = rate;
    AllocArrays();
    // One point per harmonic, not grouped.
    m_pointCount = m_harmonics;
    m_grouped = 0;
    return 1;
}

void WSpectrumGraph::AllocArrays()
{
    const std::size_t h = m_harmonics;
    m_leftLevels.assign(h, 0);
    m_rightLevels.assign(h, 0);
    m_samples.assign(m_points, 0);
    m_groupSizes.assign(h, 1);
    // Four slots beyond the harmonics, because DrawAreas writes two baseline points after the last
    // one.
    m_leftPoints.assign(h + 4, Point{});
    m_rightPoints.assign(h + 4, Point{});
    m_lowerPoints.assign(h + 4, Point{});
    // StepOutline writes 2(p−1) + 4 = 2p + 2 points, which is 2h + 2 for p = h and fits in 2(h+3).
    m_leftSteps.assign(2 * (h + 3), Point{});
    m_rightSteps.assign(2 * (h + 3), Point{});
    m_lowerSteps.assign(2 * (h + 3), Point{});
    m_resetPoints = 1;
}

void WSpectrumGraph::FreeArrays()
{
    m_leftLevels.clear();
    m_rightLevels.clear();
    m_samples.clear();
    m_groupSizes.clear();
    m_leftPoints.clear();
    m_rightPoints.clear();
    m_lowerPoints.clear();
    m_leftSteps.clear();
    m_rightSteps.clear();
    m_lowerSteps.clear();
}

void WSpectrumGraph::FreeSurfaces()
{
    m_areaDc.SelectBitmap(nullptr);
    m_outputDc.SelectBitmap(nullptr);
    m_areaSurface.reset();
    m_outputSurface.reset();
    m_backgroundSurface.reset();
    m_textFont.reset();
    m_shadowFont.reset();
    m_surfaceWidth = 0;
    m_surfaceHeight = 0;
}

void WSpectrumGraph::FlattenPoints()
{
    // For a spectrogram, y holds a smoothed level rather than a screen row, so it drops to 0
    // instead of to the plot bottom.
    const int base = m_graphType == kSpectrogram ? 0 : m_plot.bottom;
    const std::uint32_t count = std::min<std::uint32_t>(m_pointCount, static_cast<std::uint32_t>(m_leftPoints.size()));
    for (std::uint32_t i = 0; i < count; ++i)
        m_leftPoints[i].y = m_rightPoints[i].y = m_lowerPoints[i].y = base;
}

int WSpectrumGraph::Update(const void* data, std::uint32_t frames)
{
    if (m_leftLevels.empty())
        return 0;
    if (!m_analyzer.Analyze(data, frames) ||
        !m_analyzer.GetAmplitudes(m_leftLevels.data(), m_channels == 2 ? m_rightLevels.data() : nullptr)) {
        FlattenPoints();
        return 0;
    }
    const bool spectrogram = m_graphType == kSpectrogram;
    const bool stereo = m_channels == 2;
    const int base = m_plot.bottom;
    const float s = m_yScale;
    auto target = [&](int oldY, int level) {
        const int v = static_cast<int>(static_cast<float>(level) * s);
        // The point moves halfway from its old y to the new screen y, base − v. With base 100, old
        // y 100 and v = 40, it goes to 80, then 70, 65 and so on while the level holds. A
        // spectrogram averages the old and new levels the same way.
        return spectrogram ? (v + oldY) / 2 : (base + oldY - v) / 2;
    };
    std::uint32_t k = 0;  // first harmonic of the point
    for (std::uint32_t i = 0; i < m_pointCount; ++i) {
        Point& l = m_leftPoints[i];
        Point& r = m_rightPoints[i];
        if (!m_grouped) {
            l.y = target(l.y, m_leftLevels[i]);
            if (stereo)
                r.y = target(r.y, m_rightLevels[i]);
        } else {
            // A grouped point covers m_groupSizes[i] harmonics starting at k. Each of them is
            // eased from the point's own old y, and the results are averaged.
            const std::uint32_t g = std::max<std::uint32_t>(1, m_groupSizes[i]);
            long long sumLeft = 0;
            long long sumRight = 0;
            for (std::uint32_t j = 0; j < g && k + j < m_harmonics; ++j) {
                sumLeft += target(l.y, m_leftLevels[k + j]);
                if (stereo)
                    sumRight += target(r.y, m_rightLevels[k + j]);
            }
            k += g;
            l.y = static_cast<int>(sumLeft / static_cast<long long>(g));
            if (stereo)
                r.y = static_cast<int>(sumRight / static_cast<long long>(g));
        }
        // The lower curve takes the larger y, which lies nearer the baseline, so it bounds what
        // both channels cover. In mono the right curve follows the left for a spectrogram and lies
        // flat on the baseline otherwise.
        if (stereo)
            m_lowerPoints[i].y = std::max(l.y, r.y);
        else {
            r.y = spectrogram ? l.y : base;
            m_lowerPoints[i].y = l.y;
        }
    }
    return 1;
}

int WSpectrumGraph::PrepareSurfaces(DeviceContext& target, int width, int height)
{
    auto fail = [this] {
        FreeSurfaces();
        return 0;
    };
    // Both fonts share one map. The text font uses the normal picture recoloured white, and the
    // shadow font uses the inverted picture as it is.
    auto textPicture = MakeGlyphPicture(false);
    auto shadowPicture = MakeGlyphPicture(true);
    m_textFont = std::make_unique<WGlyphFont>();
    m_shadowFont = std::make_unique<WGlyphFont>();
    if (!textPicture || !shadowPicture || !m_textFont->Load(textPicture.get(), kGlyphMap, kGlyphHeight) ||
        !m_shadowFont->Load(shadowPicture.get(), kGlyphMap, kGlyphHeight))
        return fail();
    m_textFont->SetRecolor(1);
    m_textFont->SetColor(0xFFFFFF);
    m_shadowFont->SetRecolor(0);
    (void)target;
    m_areaSurface = Bitmap::Create(width, height, 32);
    m_outputSurface = Bitmap::Create(width, height, 32);
    m_backgroundSurface = Bitmap::Create(width, height, 32);
    // Any failure goes through fail, which frees everything and leaves the stored size at 0, so
    // the next Draw tries again.
    if (!m_areaSurface || !m_outputSurface || !m_backgroundSurface)
        return fail();
    // Pens and brushes are taken from colours 7..14 here, when the surfaces are built.
    for (int i = 0; i < 4; ++i) {
        m_pens[i] = Pen{m_colors[7 + i]};
        m_brushes[i] = m_colors[11 + i];
    }
    if (!BuildBackground(target, width, height))
        return fail();
    m_areaDc.SelectBitmap(m_areaSurface.get());
    m_outputDc.SelectBitmap(m_outputSurface.get());
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    // A rebuilt background starts the spectrogram afresh.
    m_restart = 1;
    return 1;
}

int WSpectrumGraph::Draw(DeviceContext& target, int x, int y, int width, int height)
{
    if (width < kMinWidth || height < kMinHeight || m_leftLevels.empty())
        return 0;
    // Surfaces and fonts are rebuilt only when the drawing size changes.
    if (width != m_surfaceWidth || height != m_surfaceHeight) {
        FreeSurfaces();
        if (!PrepareSurfaces(target, width, height))
            return 0;
    }
    const std::uint32_t type = m_graphType;
    if (type == kSpectrogram) {
        DrawSpectrogram();
    } else {
        DeviceContext background;
        background.SelectBitmap(m_backgroundSurface.get());
        m_outputDc.BitBlt(0, 0, width, height, &background, 0, 0, platform::rop::SrcCopy);
        if (type == kAreasRightLeft || type == kAreasLeftRight)
            DrawAreas(false);
        else if (type == kStepsRightLeft || type == kStepsLeftRight)
            DrawAreas(true);
        else
            DrawCurves();
    }
    m_outputDc.SelectPen(Pen{});
    target.BitBlt(x, y, width, height, &m_outputDc, 0, 0, platform::rop::SrcCopy);
    return 1;
}

void WSpectrumGraph::DrawCurves()
{
    const int count = static_cast<int>(m_pointCount);
    auto left = [&] {
        m_outputDc.SelectPen(m_pens[0]);
        m_outputDc.Polyline(m_leftPoints.data(), count);
    };
    auto right = [&] {
        m_outputDc.SelectPen(m_pens[1]);
        m_outputDc.Polyline(m_rightPoints.data(), count);
    };
    // The channel drawn second lies on top: for kLinesLeftRight that is the right one.
    if (m_graphType == kLinesLeftRight) {
        left();
        right();
    } else {
        right();
        left();
    }
}

int WSpectrumGraph::StepOutline(const std::vector<Point>& curve, std::vector<Point>& steps) const
{
    const int p = static_cast<int>(m_pointCount);
    int n = 0;
    // Each point contributes itself and a point at the next x at its own y, giving horizontal
    // steps with vertical rises between them.
    for (int i = 0; i + 1 < p; ++i) {
        steps[n++] = Point{curve[i].x, curve[i].y};
        steps[n++] = Point{curve[i + 1].x, curve[i].y};
    }
    const Point last = curve[p - 1];
    const int base = m_plot.bottom;
    // The outline closes through the last point, down to the baseline, left to the plot's left
    // edge and up to the first y. For p = 3 that is 4 step points plus 4 closing points, 8 in all.
    // Outlines draw only the first 2p − 1, which end at the last point.
    steps[n++] = last;
    steps[n++] = Point{last.x, base};
    steps[n++] = Point{m_plot.left, base};
    steps[n++] = Point{m_plot.left, steps[0].y};
    return n;
}

void WSpectrumGraph::DrawAreas(bool steps)
{
    const int p = static_cast<int>(m_pointCount);
    if (p < 1)
        return;
    const int base = m_plot.bottom;
    // The area surface is black but for what this frame fills; each row's
    // filled extent is blended and then cleared again.
    m_areaRows.assign(static_cast<std::size_t>(m_surfaceHeight), RowExtent{});
    // Type 3 and 5 put the left channel first; the others the right one.
    const bool leftFirst = m_graphType == kAreasLeftRight || m_graphType == kStepsLeftRight;
    const bool lowerAlt = leftFirst;  // lower area colour 14 instead of 13
    struct Curve {
        std::vector<Point>* points;
        std::vector<Point>* steps;
    };
    Curve left{&m_leftPoints, &m_leftSteps};
    Curve right{&m_rightPoints, &m_rightSteps};
    Curve lower{&m_lowerPoints, &m_lowerSteps};
    auto fill = [&](Curve& c, ColorRef brush) {
        platform::Region region;
        if (steps) {
            const int n = StepOutline(*c.points, *c.steps);
            region = platform::Region::FromPolygon(c.steps->data(), n, platform::PolyFillMode::Alternate);
        } else {
            auto& pts = *c.points;
            // The two spare slots beyond the points close the area down to the baseline at the
            // last and first x.
            pts[p] = Point{pts[p - 1].x, base};
            pts[p + 1] = Point{pts[0].x, base};
            region = platform::Region::FromPolygon(pts.data(), p + 2, platform::PolyFillMode::Alternate);
        }
        m_areaDc.FillRegion(region, brush);
        // The filled spans of each row widen that row's extent, clipped to the surface width, so
        // BlendAreas visits only pixels that were filled.
        for (const platform::Region::Span& span : region.Spans()) {
            if (span.y < 0 || span.y >= m_surfaceHeight)
                continue;
            RowExtent& row = m_areaRows[static_cast<std::size_t>(span.y)];
            row.left = std::min(row.left, std::max(0, span.left));
            row.right = std::max(row.right, std::min(m_surfaceWidth, span.right));
        }
    };
    auto outline = [&](Curve& c, const Pen& pen) {
        m_outputDc.SelectPen(pen);
        if (steps)
            m_outputDc.Polyline(c.steps->data(), 2 * p - 1);
        else
            m_outputDc.Polyline(c.points->data(), p);
    };
    if (leftFirst) {
        fill(left, m_brushes[0]);
        fill(right, m_brushes[1]);
    } else {
        fill(right, m_brushes[1]);
        fill(left, m_brushes[0]);
    }
    // The lower area is filled last, so where both channel areas overlap, the lower brush
    // overwrites them on the area surface.
    fill(lower, lowerAlt ? m_brushes[3] : m_brushes[2]);
    BlendAreas();
    const Pen& lowerPen = m_graphType == kAreasLeftRight ? m_pens[2] : m_pens[3];
    // The lower outline is drawn between the two channel outlines, so the second channel's outline
    // stays on top.
    if (leftFirst) {
        outline(left, m_pens[0]);
        outline(lower, lowerPen);
        outline(right, m_pens[1]);
    } else {
        outline(right, m_pens[1]);
        outline(lower, lowerPen);
        outline(left, m_pens[0]);
    }
}

void WSpectrumGraph::BlendAreas()
{
    // Red and blue are weighted side by side in one word (each product fits
    // 16 bits, as the weights add up to 255), green on its own. Only the
    // filled extent of each row can differ from black; it is cleared after.
    const std::uint32_t aw = static_cast<std::uint32_t>(m_areaWeight);
    const std::uint32_t bw = static_cast<std::uint32_t>(m_backgroundWeight);
    for (std::size_t y = 0; y < m_areaRows.size(); ++y) {
        const RowExtent& extent = m_areaRows[y];
        if (extent.right <= extent.left)
            continue;
        auto* area = reinterpret_cast<std::uint32_t*>(m_areaSurface->Row(static_cast<int>(y)));
        auto* out = reinterpret_cast<std::uint32_t*>(m_outputSurface->Row(static_cast<int>(y)));
        for (int x = extent.left; x < extent.right; ++x) {
            const std::uint32_t a = area[x] & 0xFFFFFFu;
            const std::uint32_t o = out[x];
            // With background weight 77 and area weight 178, a channel at 0x40 under an area at
            // 0xC0 becomes (64·77 + 192·178) >> 8 = 152.
            const std::uint32_t redBlue = (((o & 0xFF00FFu) * bw + (a & 0xFF00FFu) * aw) >> 8) & 0xFF00FFu;
            const std::uint32_t green = ((((o >> 8) & 0xFFu) * bw + ((a >> 8) & 0xFFu) * aw) >> 8) << 8;
            // Black area pixels keep the output as it is, and the output's top byte is kept.
            out[x] = a == 0 ? o : (redBlue | green | (o & 0xFF000000u));
            area[x] = 0;
        }
    }
}

void WSpectrumGraph::DrawSpectrogram()
{
    const int width = m_surfaceWidth;
    const int height = m_surfaceHeight;
    if (m_restart) {
        DeviceContext background;
        background.SelectBitmap(m_backgroundSurface.get());
        m_outputDc.BitBlt(0, 0, width, height, &background, 0, 0, platform::rop::SrcCopy);
        m_restart = 0;
    }
    // The column wraps once column + 1 reaches width − 4. With width 100, columns 0..95 are drawn
    // at x 2..97.
    const int next = m_column + 1 >= width - 4 ? 0 : m_column + 1;
    Bitmap& out = *m_outputSurface;
    const std::uint32_t grey = platform::PixelFromColor(platform::Rgb(200, 200, 200));
    int r = 0;
    for (std::uint32_t i = 0; i < m_pointCount; ++i) {
        const int level = std::max(0, (m_leftPoints[i].y + m_rightPoints[i].y) / 2);
        // The brightness index is 10·√level, capped at 119: level 25 gives 50, and level 144 would
        // give 120 but is capped to 119.
        const int index = std::min(119, static_cast<int>(10.0 * std::sqrt(static_cast<double>(level))));
        const std::uint32_t colour = platform::PixelFromColor(RampColor(index));
        // r carries over from point to point, so each row takes the colour of the first point
        // whose x reaches it. Rows are counted upward from two above the bottom edge. The
        // following column gets a grey mark at the write position.
        for (; r <= m_leftPoints[i].x; ++r) {
            const int row = height - 1 - (r + 2);
            out.SetValue(m_column + 2, row, colour);
            out.SetValue(next + 2, row, grey);
        }
    }
    m_column = next;
}
