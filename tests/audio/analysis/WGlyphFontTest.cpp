#include "audio/analysis/WGlyphFont.h"
#include "audio/analysis/WSpectrumGraph.h"

#include <gtest/gtest.h>

#include <string>

using platform::Bitmap;
using platform::DeviceContext;

namespace {

// Texts as they should come out of the font, top row first: X a glyph
// pixel, . the background. "k" has no glyph and is skipped without a gap.
struct TextPicture {
    const char* text;
    const char* rows[7];
};
const TextPicture kPictures[] = {
    {"0", {".XX..", "X..X.", "X..X.", "X..X.", "X..X.", "X..X.", ".XX.."}},
    {"Hz", {"X...X.....", "X...X.....", "X...X.XXX.", "XXXXX...X.", "X...X..X..", "X...X.X...", "X...X.XXX."}},
    {"1k2", {".X..XX..", "XX.X..X.", ".X....X.", ".X...X..", ".X...X..", ".X..X...", ".X.XXXX."}},
    {"dB", {"...X.XXX..", "...X.X..X.", ".XXX.X..X.", "X..X.XXXX.", "X..X.X..X.", "X..X.X..X.", ".XXX.XXX.."}},
};
const TextPicture& PictureOf(const std::string& text)
{
    for (const TextPicture& p : kPictures)
        if (text == p.text)
            return p;
    ADD_FAILURE() << "no picture of " << text;
    return kPictures[0];
}

struct Canvas {
    explicit Canvas(int w, int h, platform::ColorRef fill) : bitmap(Bitmap::Create(w, h, 32))
    {
        dc.SelectBitmap(bitmap.get());
        dc.FillRect(platform::Rect{0, 0, w, h}, fill);
    }
    std::unique_ptr<Bitmap> bitmap;
    DeviceContext dc;
};

std::unique_ptr<WGlyphFont> Font(bool shadow)
{
    auto picture = WSpectrumGraph::MakeGlyphPicture(shadow);
    auto font = std::make_unique<WGlyphFont>();
    EXPECT_EQ(font->Load(picture.get(), WSpectrumGraph::GlyphMap(), 7), 1);
    return font;  // the picture is gone: the font keeps its own copy
}

TEST(WGlyphFont, MeasureTextSumsGlyphWidths)
{
    auto font = Font(false);
    const std::pair<const char*, int> cases[] = {{"120", 13}, {"Hz", 10}, {"dB", 10}, {"22050", 25},
                                                 {"k", 0},    {"1k2", 8}, {"", 0}};
    for (const auto& [text, width] : cases)
        EXPECT_EQ(font->MeasureText(text), width) << text;
    EXPECT_EQ(font->MeasureText(nullptr), 0);  // no stored text yet
    font->SetText("4");
    EXPECT_EQ(font->MeasureText(nullptr), 6);
}

TEST(WGlyphFont, TextsDrawAsTheirPictures)
{
    auto font = Font(false);
    for (const TextPicture& p : kPictures) {
        const int width = static_cast<int>(std::string(p.rows[0]).size());
        Canvas canvas(width + 2, 9, 0x123456);
        font->SetText(p.text);
        ASSERT_EQ(font->DrawText(canvas.dc, 1, 1, width, 8, 0, false, 0), width) << p.text;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(canvas.bitmap->GetColor(1 + x, 1 + y), p.rows[y][x] == 'X' ? 0xFFFFFFu : 0u)
                    << p.text << " at " << x << "," << y;
        EXPECT_EQ(canvas.bitmap->GetColor(0, 0), 0x123456u);
        EXPECT_EQ(canvas.bitmap->GetColor(1 + width, 1), 0x123456u);
    }
}

TEST(WGlyphFont, TransparentDrawingPaintsOnlyGlyphPixels)
{
    // Text font: white glyphs on black, key black, recoloured. Shadow font:
    // black glyphs on white, key white, not recoloured.
    auto text = Font(false);
    text->SetRecolor(1);
    text->SetColor(0x00FF00);
    text->SetText("1");
    auto shadow = Font(true);
    shadow->SetText("1");
    Canvas a(6, 8, 0x804020);
    ASSERT_EQ(text->DrawText(a.dc, 0, 0, 6, 8, 0, true, 0x000000), 3);
    Canvas b(6, 8, 0x804020);
    ASSERT_EQ(shadow->DrawText(b.dc, 0, 0, 6, 8, 0, true, 0xFFFFFF), 3);
    const TextPicture& one = PictureOf("1k2");  // its first three columns
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool set = one.rows[y][x] == 'X';
            EXPECT_EQ(a.bitmap->GetColor(x, y), set ? 0x00FF00u : 0x804020u) << x << "," << y;
            EXPECT_EQ(b.bitmap->GetColor(x, y), set ? 0x000000u : 0x804020u) << x << "," << y;
        }
}

TEST(WGlyphFont, NarrowOrLowRectanglesCutTheText)
{
    auto font = Font(false);
    font->SetText("120");
    Canvas canvas(20, 10, 0x111111);
    // 5 pixels: "1" (3) and two columns of "2".
    EXPECT_EQ(font->DrawText(canvas.dc, 0, 0, 5, 10, 0, false, 0), 5);
    EXPECT_EQ(canvas.bitmap->GetColor(5, 0), 0x111111u);
    EXPECT_EQ(canvas.bitmap->GetColor(3, 0), 0u);  // the top left of "2" is clear
    EXPECT_EQ(canvas.bitmap->GetColor(4, 0), 0xFFFFFFu);
    // Height 4 keeps the first four rows only.
    Canvas low(20, 10, 0x111111);
    EXPECT_EQ(font->DrawText(low.dc, 0, 0, 20, 4, 0, false, 0), 13);
    EXPECT_EQ(low.bitmap->GetColor(1, 3), 0xFFFFFFu);  // row 3 of "1"
    EXPECT_EQ(low.bitmap->GetColor(1, 4), 0x111111u);  // row 4 not drawn
    // Characters without a glyph are skipped without a gap.
    font->SetText("1k1");
    Canvas skip(20, 10, 0x111111);
    EXPECT_EQ(font->DrawText(skip.dc, 0, 0, 20, 10, 0, false, 0), 6);
    EXPECT_EQ(skip.bitmap->GetColor(4, 0), 0xFFFFFFu);  // second "1" starts at 3
}

TEST(WGlyphFont, MissingArgumentsAreRefused)
{
    WGlyphFont font;
    auto picture = WSpectrumGraph::MakeGlyphPicture(false);
    EXPECT_EQ(font.Load(nullptr, "05 1", 7), 0);
    EXPECT_EQ(font.Load(picture.get(), nullptr, 7), 0);
    EXPECT_EQ(font.Load(picture.get(), "05 1", 0), 0);
    EXPECT_EQ(font.SetText(nullptr), 0);
    Canvas canvas(10, 10, 0);
    EXPECT_EQ(font.DrawText(canvas.dc, 0, 0, 10, 10, 0, false, 0), 0);
    // A map whose width field reads 0 measures and draws nothing.
    ASSERT_EQ(font.Load(picture.get(), "00 1", 7), 1);
    font.SetText("1");
    EXPECT_EQ(font.MeasureText("1"), 0);
    EXPECT_EQ(font.DrawText(canvas.dc, 0, 0, 10, 10, 0, false, 0), 0);
}

TEST(CreatePaletteDib, RefusesBadArgumentsAndCopiesPixels)
{
    const std::uint8_t table[8] = {0, 0, 255, 0, 0, 255, 0, 0};  // red, green
    const std::uint8_t pixels[4] = {0x80, 0, 0, 0};
    EXPECT_EQ(create_palette_dib(nullptr, 0, 1, 1, table, 2, pixels, 4), nullptr);
    EXPECT_EQ(create_palette_dib(nullptr, 1, 0, 1, table, 2, pixels, 4), nullptr);
    EXPECT_EQ(create_palette_dib(nullptr, 1, 1, 0, table, 2, pixels, 4), nullptr);
    EXPECT_EQ(create_palette_dib(nullptr, 1, 1, 1, nullptr, 2, pixels, 4), nullptr);
    auto dib = create_palette_dib(nullptr, 2, 1, 1, table, 2, pixels, 4);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->GetColor(0, 0), platform::Rgb(0, 255, 0));
    EXPECT_EQ(dib->GetColor(1, 0), platform::Rgb(255, 0, 0));
}

}  // namespace
