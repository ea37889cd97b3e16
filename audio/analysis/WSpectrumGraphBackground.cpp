// The spectrum graph's background: frame, plot area, optional picture,
// frequency scale below the plot and decibel scale at its right, with grid
// lines, ticks and labels; on the way it fixes the plot rectangle, the
// scales, the screen position of every harmonic and the grouping of
// harmonics that share a pixel column.
#include "audio/analysis/WSpectrumGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using platform::Bitmap;
using platform::ColorRef;
using platform::DeviceContext;
using platform::Pen;
using platform::Point;
using platform::Rect;

namespace {

// One spacing choice for a scale. major is the step between grid lines and labels, and minor is
// the step between the marks inside it. With longMarks 1, every second minor mark gets a long tick
// and a major-colour grid line. For example, {200, 50, 1} puts marks at 50, 100 and 150 above each
// major, and the 100 mark is long.
struct Row {
    int major;
    int minor;
    int longMarks;
};

// Frequency rows in Hz, tried from finest to coarsest. The first row whose labels fit the plot
// width is used.
constexpr Row kLinearRows[] = {
    {100, 20, 0},     {200, 50, 1},     {500, 100, 0},     {1000, 200, 0},    {2000, 500, 1},     {5000, 1000, 0},
    {10000, 2000, 0}, {20000, 5000, 0}, {30000, 10000, 0}, {50000, 10000, 0}, {100000, 50000, 0},
};
// This differs from the linear table only in {1000, 100, 0}: ten minor steps per major, not five.
constexpr Row kLogRows[] = {
    {100, 20, 0},     {200, 50, 1},     {500, 100, 0},     {1000, 100, 0},    {2000, 500, 1},     {5000, 1000, 0},
    {10000, 2000, 0}, {20000, 5000, 0}, {30000, 10000, 0}, {50000, 10000, 0}, {100000, 50000, 0},
};
// Decibel rows, chosen by DrawDecibelScale as the first row whose major step is at least 120 dB
// divided by the number of 30-pixel bands in the plot height.
constexpr Row kDecibelRows[] = {
    {5, 1, 0}, {10, 2, 0}, {12, 2, 0}, {15, 5, 0}, {20, 5, 1}, {24, 6, 1}, {30, 5, 1}, {40, 10, 0}, {60, 10, 0},
};
// The plot height spans 120 dB, so m_yScale is pixels per dB.
constexpr int kDecibelRange = 120;

// a·b/c rounded to the nearest whole number, halves away from zero.
int MulDiv(int a, int b, int c)
{
    // A zero divisor gives −1 instead of dividing.
    if (c == 0)
        return -1;
    // Taking the product in 64 bits keeps a·b from overflowing before the division.
    const long long p = static_cast<long long>(a) * b;
    const long long d = std::llabs(static_cast<long long>(c));
    // Rounds the magnitude, then restores the sign. For example, MulDiv(−7, 1, 2) gives p = −7, q
    // = (7 + 1) / 2 = 4, and the result is −4.
    const long long q = (std::llabs(p) + d / 2) / d;
    return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

// A 1-pixel line without its end pixel.
void Line(DeviceContext& dc, const Pen& pen, int x0, int y0, int x1, int y1)
{
    dc.SelectPen(pen);
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

}  // namespace

// Draws the shadow font one pixel right and down first, then the text font at (x, y) over it. Each
// gets the room from its origin to the target's edge.
void WSpectrumGraph::DrawLabel(DeviceContext& dc, const char* text, int x, int y)
{
    const int w = dc.Target().Width();
    const int h = dc.Target().Height();
    m_shadowFont->SetText(text);
    m_shadowFont->DrawText(dc, x + 1, y + 1, w - (x + 1), h - (y + 1), 0, true, 0xFFFFFF);
    m_textFont->SetText(text);
    m_textFont->DrawText(dc, x, y, w - x, h - y, 0, true, 0x000000);
}

int WSpectrumGraph::LabelWidth(unsigned value)
{
    // Caches each label width in that value's table entry, so value must be at most the Nyquist
    // frequency. A width of 0 means not yet measured, so a label that measures 0 is measured again
    // on every call.
    FrequencyEntry& e = m_frequencyTable[value];
    if (e.labelWidth == 0) {
        char text[16];
        std::snprintf(text, sizeof(text), "%u", value);
        e.labelWidth = static_cast<std::uint16_t>(m_textFont->MeasureText(text));
    }
    return e.labelWidth;
}

int WSpectrumGraph::BuildBackground(DeviceContext& target, int w, int h)
{
    (void)target;
    m_column = 0;
    const std::uint32_t H = m_harmonics;
    // Needs two harmonics, because the scales divide by H − 1 and the log span would be zero.
    if (H < 2)
        return 0;
    std::vector<float> freq(H);
    // Bin spacing in Hz. For example, 44100 Hz over 1024 points gives about 43.07 Hz, so harmonic
    // 3 is at about 129.2 Hz.
    const float step = static_cast<float>(m_rate) / static_cast<float>(m_points);
    for (std::uint32_t i = 0; i < H; ++i)
        freq[i] = static_cast<float>(i) * step;
    const unsigned nyquist = m_rate / 2;
    // One entry per whole Hz from 0 to the Nyquist frequency; 44100 Hz gives 22051 entries.
    m_frequencyTable.assign(static_cast<std::size_t>(nyquist) + 1, FrequencyEntry{});

    // The plot rectangle is inclusive. After a black outline at the edge, a white one inside it
    // and a 2-pixel gap, the plot sits 3 pixels in from each side.
    m_plot = Rect{0, 0, w - 1, h - 1};
    DeviceContext dc;
    dc.SelectBitmap(m_backgroundSurface.get());
    dc.FillRect(Rect{0, 0, w, h}, m_colors[0]);
    auto outline = [&](const Pen& pen) {
        const Point frame[5] = {{m_plot.left, m_plot.top},
                                {m_plot.left, m_plot.bottom},
                                {m_plot.right, m_plot.bottom},
                                {m_plot.right, m_plot.top},
                                {m_plot.left, m_plot.top}};
        dc.SelectPen(pen);
        dc.Polyline(frame, 5);
    };
    outline(Pen{0x000000});
    m_plot = Rect{m_plot.left + 1, m_plot.top + 1, m_plot.right - 1, m_plot.bottom - 1};
    outline(Pen{0xFFFFFF});
    m_plot = Rect{m_plot.left + 2, m_plot.top + 2, m_plot.right - 2, m_plot.bottom - 2};

    // A spectrogram gets no scales and no picture, only the frame and the plot fill.
    const bool scales = m_graphType != kSpectrogram;
    const int labelWidth120 = m_textFont->MeasureText("120");
    if (scales && m_frequencyScale)
        m_plot.bottom -= 17;
    if (scales && m_decibelScale)
        m_plot.right -= 14 + labelWidth120;
    // FillRect takes an exclusive right and bottom, hence the + 1 on the inclusive plot rectangle.
    dc.FillRect(Rect{m_plot.left, m_plot.top, m_plot.right + 1, m_plot.bottom + 1}, m_colors[1]);

    if (scales && m_pictureShown) {
        const Bitmap* picture = GetBackgroundBitmap();
        DeviceContext pic;
        pic.SelectBitmap(const_cast<Bitmap*>(picture));
        const int pw = m_pictureWidth;
        const int ph = m_pictureHeight;
        const int W = m_plot.right - m_plot.left + 1;
        const int Hp = m_plot.bottom - m_plot.top;
        if (m_pictureStretch) {
            dc.StretchBlt(m_plot.left, m_plot.top, W, Hp, pic, 0, 0, pw, ph, platform::rop::SrcCopy);
        } else {
            // Each axis is handled separately. A picture larger than the plot on that axis starts
            // at the plot edge and is cut to the plot; a smaller one is placed at half the plot
            // size less half its own.
            const int px = W < pw ? m_plot.left : W / 2 - pw / 2;
            const int cw = W < pw ? W : pw;
            const int py = Hp < ph ? m_plot.top : Hp / 2 - ph / 2;
            const int chh = Hp < ph ? Hp : ph;
            dc.BitBlt(px, py, cw, chh, &pic, 0, 0, platform::rop::SrcCopy);
        }
    }

    // Every label drawn below, on both scales, uses colour 6.
    m_textFont->SetColor(m_colors[6]);
    if (scales && m_frequencyScale)
        DrawLabel(dc, "Hz", m_plot.left + 3, m_plot.bottom + 7);

    int L;
    int D;
    // With scales, harmonics run across the plot width and m_yScale is pixels per dB. For a
    // spectrogram, harmonics run down the plot height from 0 and m_yScale is 1. For example, a
    // width of 301 with 513 harmonics gives m_xScale ≈ 0.585.
    if (scales) {
        m_xScale = static_cast<float>(m_plot.right - m_plot.left) / static_cast<float>(H - 1);
        m_yScale = static_cast<float>(m_plot.bottom - m_plot.top + 1) / static_cast<float>(kDecibelRange);
        L = m_plot.left;
        D = m_plot.right - m_plot.left;
    } else {
        m_xScale = static_cast<float>(m_plot.bottom - m_plot.top) / static_cast<float>(H - 1);
        m_yScale = 1.0f;
        L = 0;
        D = m_plot.bottom - m_plot.top;
    }
    // The log position is L + D·(ln(i + o) − ln o) / logSpan, so i = 0 maps to L and i = H − 1 to
    // L + D. The offset keeps ln defined at i = 0. With o = 1, H = 513 and D = 300, harmonic 1
    // gives 300·0.693/6.240 ≈ 33.
    const double o = m_logOffset;
    const double logSpan = std::log(o + H - 1) - std::log(o);
    for (std::uint32_t i = 0; i < H; ++i) {
        int x;
        if (m_axisMode == 0)
            x = L + static_cast<int>(D * (std::log(i + o) - std::log(o)) / logSpan);
        else
            x = L + static_cast<int>(static_cast<float>(i) * m_xScale);
        m_leftPoints[i].x = m_rightPoints[i].x = m_lowerPoints[i].x = x;
        // Y is set to the base line only on the first build after a reset, so a rebuild keeps the
        // current curves.
        if (m_resetPoints)
            m_leftPoints[i].y = m_rightPoints[i].y = m_lowerPoints[i].y = scales ? m_plot.bottom : 0;
    }

    // Each whole Hz gets an x interpolated between the two neighbouring harmonics. For example, at
    // 100 Hz with 43.07 Hz steps, i stops at 3 (129.2 Hz). With log x values 52 and 66, x = 66 −
    // int(0.678·14) = 57 from L.
    m_frequencyTable[0].x = static_cast<std::int16_t>(m_plot.left);
    std::uint32_t i = 0;
    for (unsigned v = 1; v <= nyquist; ++v) {
        const float fv = static_cast<float>(v);
        while (i + 1 < H && freq[i] < fv)
            ++i;
        int x;
        const int xi = m_leftPoints[i].x;
        if (freq[i] == fv || i == 0) {
            x = xi;
        } else {
            const int xp = m_leftPoints[i - 1].x;
            x = xi - static_cast<int>(((freq[i] - fv) / (freq[i] - freq[i - 1])) * static_cast<float>(xi - xp));
        }
        m_frequencyTable[v].x = static_cast<std::int16_t>(x);
    }

    // Both frequency scales run from 0 to the Nyquist frequency, with a grid line at 0 Hz but no
    // label there.
    if (scales) {
        if (m_axisMode == 0)
            DrawLogFrequencyScale(dc, 0, nyquist, true, false);
        else
            DrawLinearFrequencyScale(dc, 0, nyquist, true, false);
        DrawDecibelScale(dc);
    }
    dc.SelectBitmap(nullptr);

    // Below one pixel per harmonic, runs of harmonics with the same x, which are adjacent because
    // x never decreases, collapse into one point whose group size counts them. For example, x =
    // 0,0,1,1,1,2 keeps 3 points with sizes 2, 3 and 1. Whether to group is decided by the linear
    // scale alone.
    std::fill(m_groupSizes.begin(), m_groupSizes.end(), 1u);
    if (m_xScale >= 1.0f) {
        m_pointCount = H;
        m_grouped = 0;
    } else {
        std::uint32_t kept = 0;
        for (std::uint32_t k = 1; k < H; ++k) {
            if (m_leftPoints[k].x == m_leftPoints[kept].x) {
                ++m_groupSizes[kept];
            } else {
                ++kept;
                m_groupSizes[kept] = 1;
                m_leftPoints[kept].x = m_rightPoints[kept].x = m_lowerPoints[kept].x = m_leftPoints[k].x;
            }
        }
        m_pointCount = kept + 1;
        m_grouped = 1;
    }
    m_resetPoints = 0;
    // The table is only needed while building, so its memory is released.
    m_frequencyTable.clear();
    m_frequencyTable.shrink_to_fit();
    return 1;
}

// Draws the m − 1 marks strictly between v − major and v, minor apart, skipping values outside the
// table. For example, v = 400 with {200, 50, 1} marks 250, 300 and 350. The 300 mark gets a long
// tick and a grid line even without the minor grid.
void WSpectrumGraph::DrawFrequencyMinorMarks(DeviceContext& dc, int v, int major, int minor, int m, int longMarks)
{
    const Pen minorPen{m_colors[4]};
    const Pen majorPen{m_colors[2]};
    const Pen tickPen{m_colors[5]};
    const int bottom = m_plot.bottom;
    for (int j = 1; j < m; ++j) {
        const int value = v - major + j * minor;
        if (value < 0 || static_cast<std::size_t>(value) >= m_frequencyTable.size())
            continue;
        const int x = m_frequencyTable[value].x;
        if (longMarks == 0 || (j & 1)) {
            if (m_frequencyScale)
                Line(dc, tickPen, x, bottom + 1, x, bottom + 3);
            if (m_frequencyGrid && m_minorGrid)
                Line(dc, minorPen, x, m_plot.top, x, bottom);
        } else {
            if (m_frequencyScale)
                Line(dc, tickPen, x, bottom + 1, x, bottom + 5);
            if (m_frequencyGrid)
                Line(dc, majorPen, x, m_plot.top, x, bottom);
        }
    }
}

void WSpectrumGraph::DrawLinearFrequencyScale(DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart,
                                              bool labelAtStart)
{
    DrawFrequencyScale(dc, s, e, lineAtStart, labelAtStart, false);
}

void WSpectrumGraph::DrawLogFrequencyScale(DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart,
                                           bool labelAtStart)
{
    DrawFrequencyScale(dc, s, e, lineAtStart, labelAtStart, true);
}

// The two frequency scales differ in their table, in when a row ends the
// scale (logarithmic: a major step of e or more), in how minor marks thin
// out (linear: none closer than 20 pixels; logarithmic: halved until they
// fit) and in their labels (logarithmic: none within 6 pixels of the last).
void WSpectrumGraph::DrawFrequencyScale(DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart, bool labelAtStart,
                                        bool logarithmic)
{
    const Row* rows = logarithmic ? kLogRows : kLinearRows;
    const std::size_t rowCount = logarithmic ? std::size(kLogRows) : std::size(kLinearRows);
    const int room = m_plot.right - m_plot.left + 1;
    // When no row fits, the largest major step with the minor data of row 0.
    Row row{rows[rowCount - 1].major, rows[0].minor, rows[0].longMarks};
    // A logarithmic scale stops here, with nothing drawn, when the candidate's major step reaches
    // e. Otherwise the first row whose labels, each plus 6 pixels, fit the plot width is taken.
    for (std::size_t r = 0; r < rowCount; ++r) {
        const Row& candidate = rows[r];
        if (logarithmic && static_cast<unsigned>(candidate.major) >= e)
            return;
        long long total = 0;
        for (unsigned v = s; v <= e; v += candidate.major)
            total += LabelWidth(v) + 6;
        if (total <= room) {
            row = candidate;
            break;
        }
    }
    const Pen majorPen{m_colors[2]};
    const Pen tickPen{m_colors[5]};
    const int bottom = m_plot.bottom;
    for (unsigned v = s; v <= e; v += row.major) {
        const int x = m_frequencyTable[v].x;
        // The line at s is drawn only on request; minor marks always start from the second major
        // step.
        if (v != s || lineAtStart) {
            if (m_frequencyGrid)
                Line(dc, majorPen, x, m_plot.top, x, bottom);
            if (m_frequencyScale)
                Line(dc, tickPen, x, bottom + 1, x, bottom + 5);
        }
        if (v <= s)
            continue;
        int m = row.major / row.minor;
        int minor = row.minor;
        // d is the pixel distance back to the previous major line.
        const int d = x - m_frequencyTable[v - row.major].x;
        if (!logarithmic) {
            if (d >= 20)
                DrawFrequencyMinorMarks(dc, static_cast<int>(v), row.major, minor, m, row.longMarks);
            continue;
        }
        // This halves the number of minor marks while they are crowded. For example, with major
        // 1000, minor 100 and d = 30: 30 < 40, so m becomes 5 and minor 200, and since 30 ≥ 20 the
        // loop stops, giving marks at v − 800, −600, −400 and −200.
        while (d < 4 * m && m > 1) {
            const int f = m;
            m /= 2;
            minor *= 2;
            if (d >= 2 * (f - f % 2))
                break;
        }
        DrawFrequencyMinorMarks(dc, static_cast<int>(v), row.major, minor, m, row.longMarks);
    }
    if (!m_frequencyScale)
        return;
    char text[16];
    int lastRight = m_frequencyTable[0].x;
    for (unsigned v = s; v <= e; v += row.major) {
        if (v == s && !labelAtStart)
            continue;
        const int lw = LabelWidth(v);
        const int x = m_frequencyTable[v].x;
        // Labels are centred on their line. On a log scale, one whose left edge comes within 6
        // pixels of the previous label's right edge is skipped.
        const int leftEdge = x - lw / 2;
        if (logarithmic && leftEdge < lastRight + 6)
            continue;
        std::snprintf(text, sizeof(text), "%u", v);
        DrawLabel(dc, text, leftEdge, bottom + 7);
        lastRight = x + lw / 2;
    }
}

void WSpectrumGraph::DrawDecibelScale(DeviceContext& dc)
{
    const int top = m_plot.top;
    const int bottom = m_plot.bottom;
    const int right = m_plot.right;
    const int left = m_plot.left;
    const int lw = m_textFont->MeasureText("120");
    // This counts 30-pixel bands (at least one) to pick a row. For example, a height of 200 gives
    // u = 6 and q = 20, so {20, 5, 1} applies: lines every 20 dB with a long mark at 10.
    const int u = std::max(1, (bottom - top + 1) / 30);
    const int q = kDecibelRange / u;
    // When the height is under 60, q is 120 and no row reaches it, so the 60 dB row is used.
    Row row = kDecibelRows[std::size(kDecibelRows) - 1];
    for (const Row& candidate : kDecibelRows) {
        if (candidate.major >= q) {
            row = candidate;
            break;
        }
    }
    const int count = kDecibelRange / row.major;
    const Pen majorPen{m_colors[3]};
    const Pen minorPen{m_colors[4]};
    const Pen tickPen{m_colors[5]};
    const float spacing = static_cast<float>(bottom - top) / static_cast<float>(count);
    int previous = bottom;
    char text[16];
    for (int k = 0; k <= count; ++k) {
        // k = 0 is the bottom (0 dB) and k = count is the top (120 dB). Labels show k·major for
        // the lines in between, and "dB" takes the top position.
        const int y = bottom - static_cast<int>(static_cast<float>(k) * spacing);
        if (m_decibelGrid)
            Line(dc, majorPen, left, y, right + 1, y);
        if (m_decibelScale)
            Line(dc, tickPen, right + 1, y, right + 5, y);
        if (k >= 1) {
            const int m = row.major / row.minor;
            for (int j = 1; j < m; ++j) {
                // Minor marks are rounded between the previous line and this one. For example,
                // with previous = 200, y = 166 and m = 4, j = 1 gives 200 + MulDiv(−34, 1, 4) =
                // 191.
                const int ym = previous + MulDiv(y - previous, j, m);
                if (row.longMarks == 0 || (j & 1)) {
                    if (m_decibelScale)
                        Line(dc, tickPen, right + 1, ym, right + 3, ym);
                    if (m_decibelGrid && m_minorGrid)
                        Line(dc, minorPen, left, ym, right + 1, ym);
                } else {
                    if (m_decibelScale)
                        Line(dc, tickPen, right + 1, ym, right + 5, ym);
                    if (m_decibelGrid)
                        Line(dc, majorPen, left, ym, right + 1, ym);
                }
            }
        }
        if (m_decibelScale && k > 0 && k < count) {
            std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(k * row.major));
            // Right-aligns each label at right + width("120") + 9, 3 pixels above its line.
            DrawLabel(dc, text, right + lw + 9 - m_textFont->MeasureText(text), y - 3);
        }
        previous = y;
    }
    if (m_decibelScale)
        DrawLabel(dc, "dB", right + lw + 9 - m_textFont->MeasureText("dB"), top + 3);
}
