// A live spectrum of the audio now playing, drawn into a memory drawing
// context: two channel curves as lines, filled areas or steps, or a
// spectrogram written column by column, over a background with frequency and
// decibel scales labelled in a glyph font.
//
// Surfaces, pens, brushes, fonts and the whole background are made once per
// size and settings; a parameter change marks them for a rebuild at the next
// Draw. Every frame is composed in memory and reaches the target in one
// blit. No lock of its own: the owner serialises every call.
#pragma once
#include "audio/analysis/WGlyphFont.h"
#include "audio/analysis/WSpectrumAnalyzer.h"
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"

#include <cstdint>
#include <memory>
#include <vector>

class WSpectrumGraph {
public:
    // Graph types; any value above 6 draws as Lines.
    enum GraphType : std::uint32_t {
        kLinesRightLeft = 0,
        kLinesLeftRight = 1,
        kAreasRightLeft = 2,
        kAreasLeftRight = 3,
        kStepsRightLeft = 4,
        kStepsLeftRight = 5,
        kSpectrogram = 6,
    };
    static constexpr int kColorCount = 16;
    static constexpr int kMinWidth = 100;
    static constexpr int kMinHeight = 60;

    WSpectrumGraph();
    ~WSpectrumGraph();
    WSpectrumGraph(const WSpectrumGraph&) = delete;
    WSpectrumGraph& operator=(const WSpectrumGraph&) = delete;

    // Sets up the analyser and the arrays; the same four values again do
    // nothing. 0 (and not configured) when the analyser refuses them.
    int Configure(std::uint32_t points, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits);
    // Points slots of one 16-bit stereo frame each; null before Configure.
    std::uint32_t* GetSampleBuffer() { return m_samples.empty() ? nullptr : m_samples.data(); }
    // Moves every point half-way towards the levels of this block. A block of
    // other than `points` frames flattens the curves to the base line and
    // returns 0.
    int Update(const void* data, std::uint32_t frames);
    // Draws one frame at (x, y), at least 100 × 60.
    int Draw(platform::DeviceContext& target, int x, int y, int width, int height);

    int SetGraphType(std::uint32_t type);
    std::uint32_t GetGraphType() const { return m_graphType; }
    int SetWindowType(int type);
    int GetWindowType() const { return m_analyzer.GetWindowType(); }
    int SetXAxisMode(int mode);
    int GetXAxisMode() const { return m_axisMode; }
    int SetOption5(int minorGrid);
    int GetOption5() const { return m_minorGrid; }
    int SetTransparency(int percent);
    int GetTransparency() const { return m_transparency; }
    // Flags: −1 reads the flag; any other value stores it and returns 1.
    int FrequencyScale(int value) { return Flag(m_frequencyScale, value); }
    int DecibelScale(int value) { return Flag(m_decibelScale, value); }
    int Option9(int value) { return Flag(m_frequencyGrid, value); }
    int Option10(int value) { return Flag(m_decibelGrid, value); }
    int BackgroundVisible(int value) { return Flag(m_pictureShown, value); }
    int SetBackgroundStretch(int value) { return Flag(m_pictureStretch, value); }
    // The graph keeps its own copy; null removes the caller's picture.
    int SetBackgroundBitmap(const platform::Bitmap* picture);
    // The caller's picture if set, else the built-in one.
    const platform::Bitmap* GetBackgroundBitmap() const;
    // Index 0..15; 0 for any other index.
    int SetColor(int index, platform::ColorRef color);
    platform::ColorRef GetColor(int index) const;

    // Read-outs for callers that place things over the graph.
    const platform::Rect& PlotRect() const { return m_plot; }  // inclusive right and bottom
    float XScale() const { return m_xScale; }
    float YScale() const { return m_yScale; }
    std::uint32_t PointCount() const { return m_pointCount; }
    int LogAxisOffset() const { return m_logOffset; }
    const platform::Point* LeftPoints() const { return m_leftPoints.data(); }
    const platform::Point* RightPoints() const { return m_rightPoints.data(); }
    const std::vector<std::uint32_t>& GroupSizes() const { return m_groupSizes; }
    int SurfaceWidth() const { return m_surfaceWidth; }
    const platform::Bitmap* BackgroundSurface() const { return m_backgroundSurface.get(); }

    // The spectrogram colour of a level index 0..119.
    static platform::ColorRef RampColor(int index);
    // The built-in 15 × 49 glyph picture and its map.
    static const char* GlyphMap();
    static std::unique_ptr<platform::Bitmap> MakeGlyphPicture(bool inverted);

private:
    struct FrequencyEntry {
        std::int16_t x = 0;
        std::uint16_t labelWidth = 0;
    };
    struct ScaleRow {
        int major;
        int minor;
        int longMarks;
    };

    int Flag(int& field, int value);
    void Rebuild() { m_surfaceWidth = 0; }
    void UpdateWeights();
    void AllocArrays();
    void FreeArrays();
    void FreeSurfaces();
    int PrepareSurfaces(platform::DeviceContext& target, int width, int height);
    int BuildBackground(platform::DeviceContext& target, int w, int h);
    void DrawLabel(platform::DeviceContext& dc, const char* text, int x, int y);
    int LabelWidth(unsigned value);
    void DrawLinearFrequencyScale(platform::DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart,
                                  bool labelAtStart);
    void DrawLogFrequencyScale(platform::DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart,
                               bool labelAtStart);
    void DrawFrequencyScale(platform::DeviceContext& dc, unsigned s, unsigned e, bool lineAtStart, bool labelAtStart,
                            bool logarithmic);
    void DrawFrequencyMinorMarks(platform::DeviceContext& dc, int v, int major, int minor, int m, int longMarks);
    void DrawDecibelScale(platform::DeviceContext& dc);
    void DrawCurves();
    void DrawAreas(bool steps);
    void BlendAreas();
    void DrawSpectrogram();
    int StepOutline(const std::vector<platform::Point>& curve, std::vector<platform::Point>& steps) const;
    void FlattenPoints();

    WSpectrumAnalyzer m_analyzer;

    int m_frequencyScale = 1;
    int m_decibelScale = 1;
    int m_minorGrid = 0;
    int m_decibelGrid = 1;
    int m_frequencyGrid = 1;
    int m_pictureShown = 0;
    std::unique_ptr<platform::Bitmap> m_builtInPicture;
    std::unique_ptr<platform::Bitmap> m_callerPicture;
    int m_pictureWidth = 89;
    int m_pictureHeight = 87;
    int m_pictureStretch = 0;
    platform::ColorRef m_colors[kColorCount];
    int m_logOffset = 1;
    int m_windowType = 12;
    std::uint32_t m_bits = 0;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_points = 0;
    std::uint32_t m_graphType = 0;
    std::vector<std::uint32_t> m_samples;
    int m_axisMode = 0;
    int m_transparency = 25;
    int m_areaWeight = 191;
    int m_backgroundWeight = 64;
    std::uint32_t m_harmonics = 0;
    std::vector<int> m_leftLevels;
    std::vector<int> m_rightLevels;
    std::vector<std::uint32_t> m_groupSizes;
    int m_grouped = 0;
    std::vector<platform::Point> m_leftPoints;
    std::vector<platform::Point> m_rightPoints;
    std::vector<platform::Point> m_lowerPoints;
    std::vector<platform::Point> m_leftSteps;
    std::vector<platform::Point> m_rightSteps;
    std::vector<platform::Point> m_lowerSteps;
    std::unique_ptr<WGlyphFont> m_textFont;
    std::unique_ptr<WGlyphFont> m_shadowFont;
    platform::DeviceContext m_areaDc;
    platform::DeviceContext m_outputDc;
    std::unique_ptr<platform::Bitmap> m_areaSurface;
    std::unique_ptr<platform::Bitmap> m_outputSurface;
    std::unique_ptr<platform::Bitmap> m_backgroundSurface;
    platform::Pen m_pens[4];               // colours 7, 8, 9, 10
    platform::ColorRef m_brushes[4] = {};  // colours 11, 12, 13, 14
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
    platform::Rect m_plot{};
    float m_xScale = 0.0f;
    float m_yScale = 0.0f;
    std::uint32_t m_pointCount = 0;
    int m_column = 0;
    int m_restart = 1;
    int m_resetPoints = 1;
    // Per surface row, the columns the area fills of this frame reached.
    struct RowExtent {
        int left = 1 << 30;
        int right = -(1 << 30);
    };
    std::vector<RowExtent> m_areaRows;
    // Only while the background is built.
    std::vector<FrequencyEntry> m_frequencyTable;
};
