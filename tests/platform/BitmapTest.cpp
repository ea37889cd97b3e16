/*
 * Exercises the software bitmap and the device context that draws into it. Covered are pixel
 * layouts for 1, 8 and 32 bits, wrapping caller memory, pens, rectangles, polygon regions, raster
 * operations, clipped and stretched blits, and conversions between monochrome, indexed and colour
 * pixels. Most cases build a Canvas, whose context has its own bitmap selected, draw into it, then
 * compare a Picture that marks pixels of one colour as X and the rest as dots. The expected
 * pictures fix the drawing rules: lines leave out their end pixel, and rectangles and regions
 * leave out their right and bottom edges.
 */
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"
#include "platform/Region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

// A context with its own 32-bit bitmap.
struct Canvas {
    // Create takes width, height, bits per pixel, row order and an optional colour table; the
    // context selects the bitmap once both members exist.
    Canvas(int w, int h, int bpp = 32, const std::vector<RgbQuad>& table = {})
        : bitmap(Bitmap::Create(w, h, bpp, RowOrder::BottomUp, table))
    {
        dc.SelectBitmap(bitmap.get());
    }
    std::unique_ptr<Bitmap> bitmap;
    // Declared after bitmap, so the context is destroyed first and never outlives the bitmap it
    // has selected.
    DeviceContext dc;
};

// The set pixels of a bitmap as rows of 'X' and '.'.
std::string Picture(const DeviceContext& dc, ColorRef on)
{
    // A 6x4 target gives four lines of six characters, top row first, each ending in a newline.
    std::string s;
    for (int y = 0; y < dc.Target().Height(); ++y) {
        for (int x = 0; x < dc.Target().Width(); ++x)
            s += dc.GetPixel(x, y) == on ? 'X' : '.';
        s += '\n';
    }
    return s;
}

TEST(BitmapTest, LayoutsAndPixelAccess)
{
    struct Case {
        int bpp;
        int width;
        int stride;
    } cases[] = {{1, 15, 4}, {1, 33, 8}, {8, 5, 8}, {32, 3, 12}};
    for (const auto& c : cases) {
        auto b = Bitmap::Create(c.width, 4, c.bpp);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Stride(), c.stride) << c.bpp;
        // Writing the last pixel of the top row and reading the first one checks both ends of the
        // row's bit layout.
        b->SetValue(c.width - 1, 0, 1);
        EXPECT_EQ(b->GetValue(c.width - 1, 0), 1u);
        EXPECT_EQ(b->GetValue(0, 0), 0u);
    }
    // A zero width and a depth of 24 bits are both refused.
    EXPECT_FALSE(Bitmap::Create(0, 4, 32));
    EXPECT_FALSE(Bitmap::Create(4, 4, 24));
    // A 1-bit bitmap given a three-entry colour table is refused, while the two-entry table used
    // further down is accepted.
    EXPECT_FALSE(Bitmap::Create(4, 4, 1, RowOrder::BottomUp, std::vector<RgbQuad>(3)));

    // Bottom-up: the top row is stored last; top-down: first. The leftmost
    // pixel of a 1-bit row is the high bit of its first byte.
    auto up = Bitmap::Create(8, 2, 1);
    up->SetValue(0, 0, 1);
    // The 8x2 bitmap has a 4-byte stride, so the top row starts at byte 4, and pixel 0 is bit 7 of
    // that byte, giving 0x80.
    EXPECT_EQ(up->Bits()[up->Stride()], 0x80);
    auto down = Bitmap::Create(2, 2, 32, RowOrder::TopDown);
    down->SetValue(1, 0, PixelFromColor(Rgb(1, 2, 3)));
    // Pixel (1,0) of a top-down 32-bit row starts at byte 4, and its bytes run blue, green, red,
    // so byte 4 is 3 and byte 6 is 1.
    EXPECT_EQ(down->Bits()[4], 3);  // blue first
    EXPECT_EQ(down->Bits()[6], 1);
    EXPECT_EQ(down->GetColor(1, 0), Rgb(1, 2, 3));
}

TEST(BitmapTest, WrapsForeignPixels)
{
    std::vector<std::uint8_t> memory(4 * 16 * 3, 0);
    // Width 3, height 4, stride 16 over caller memory; the write below shows the rows are stored
    // top-down.
    auto b = Bitmap::Wrap(3, 4, 16, memory.data());
    ASSERT_TRUE(b);
    DeviceContext dc;
    dc.SelectBitmap(b.get());
    dc.SetPixel(2, 1, kRed);
    EXPECT_EQ(memory[16 + 8 + 2], 255);
    // Three 32-bit pixels need 12 bytes, so a stride of 8 is refused.
    EXPECT_FALSE(Bitmap::Wrap(3, 4, 8, memory.data()));
}

TEST(DeviceContextTest, DefaultsOfAFreshContext)
{
    DeviceContext dc;
    // A fresh context draws on a 1x1 monochrome bitmap until another is selected.
    EXPECT_TRUE(dc.Target().IsMonochrome());
    EXPECT_EQ(dc.Target().Width(), 1);
    EXPECT_EQ(dc.GetTextColor(), kBlack);
    EXPECT_EQ(dc.GetBkColor(), kWhite);
    EXPECT_EQ(dc.GetPen().color, kBlack);
    // A compatible bitmap takes the depth of the selected target: 1 bit here, 32 bits once a
    // Canvas bitmap is selected.
    EXPECT_EQ(dc.CreateCompatibleBitmap(4, 4)->BitsPerPixel(), 1);
    Canvas c(4, 4);
    EXPECT_EQ(c.dc.CreateCompatibleBitmap(4, 4)->BitsPerPixel(), 32);
    // Selecting returns the bitmap selected before, here the Canvas's own.
    EXPECT_EQ(c.dc.SelectBitmap(nullptr), c.bitmap.get());
}

TEST(DeviceContextTest, LinesLeaveOutTheEndPixel)
{
    Canvas c(6, 4);
    c.dc.SelectPen(Pen{kRed});
    c.dc.MoveTo(0, 1);
    // The line paints x 0 to 4 and leaves the current position at its end point, 5.
    c.dc.LineTo(5, 1);
    EXPECT_EQ(c.dc.GetPosition().x, 5);
    const Point diagonal[] = {{0, 3}, {3, 0}};
    // From (0,3) to (3,0) the pixels (0,3), (1,2) and (2,1) are painted, (2,1) being already red,
    // and (3,0) is left out.
    c.dc.Polyline(diagonal, 2);
    EXPECT_EQ(Picture(c.dc, kRed),
              "......\n"
              "XXXXX.\n"
              ".X....\n"
              "X.....\n");
    // The expected black at (5,1) shows that a LineTo with this pen paints nothing there.
    c.dc.SelectPen(Pen{kBlue, true});
    c.dc.LineTo(0, 0);
    EXPECT_EQ(c.dc.GetPixel(5, 1), kBlack);
}

TEST(DeviceContextTest, RectanglesAndRegionsLeaveOutRightAndBottom)
{
    Canvas c(6, 6);
    // Rect{1,1,3,4} covers x 1 to 2 and y 1 to 3.
    c.dc.FillRect(Rect{1, 1, 3, 4}, kRed);
    EXPECT_EQ(Picture(c.dc, kRed),
              "......\n"
              ".XX...\n"
              ".XX...\n"
              ".XX...\n"
              "......\n"
              "......\n");
    Canvas r(6, 6);
    const Point triangle[] = {{0, 0}, {6, 0}, {0, 6}};
    // Row y holds 5 - y pixels, so the pixels along the diagonal edge are left out.
    r.dc.FillRegion(Region::FromPolygon(triangle, 3, PolyFillMode::Alternate), kBlue);
    EXPECT_EQ(Picture(r.dc, kBlue),
              "XXXXX.\n"
              "XXXX..\n"
              "XXX...\n"
              "XX....\n"
              "X.....\n"
              "......\n");
    // A self-overlapping outline: even-odd leaves the doubly covered part out.
    const Point twice[] = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 0}, {6, 0}, {6, 1}, {0, 1}};
    // The outline runs around x 0 to 4 and again around x 2 to 6, so x 2 and 3 of row 0 are
    // covered twice.
    const Region alternate = Region::FromPolygon(twice, 8, PolyFillMode::Alternate);
    EXPECT_TRUE(alternate.Contains(0, 0));
    EXPECT_FALSE(alternate.Contains(2, 0));
    EXPECT_TRUE(Region::FromPolygon(twice, 8, PolyFillMode::Winding).Contains(3, 0));
    // Only two points of the outline give a figure with no area, so the region is empty.
    EXPECT_TRUE(Region::FromPolygon(twice, 2, PolyFillMode::Winding).Empty());
}

TEST(DeviceContextTest, RasterOperationsCombinePixelWords)
{
    // Each raster operation works on every channel bit by bit; for SrcAnd, red is 0xF0 & 0xCC =
    // 0xC0, green 0x0F & 0xAA = 0x0A and blue 0x33 & 0x0F = 0x03.
    const ColorRef d = Rgb(0xF0, 0x0F, 0x33);
    const ColorRef s = Rgb(0xCC, 0xAA, 0x0F);
    struct Case {
        std::uint32_t rop;
        ColorRef expected;
    } cases[] = {
        {rop::SrcCopy, s},
        {rop::SrcAnd, Rgb(0xC0, 0x0A, 0x03)},
        {rop::SrcPaint, Rgb(0xFC, 0xAF, 0x3F)},
        {rop::SrcErase, Rgb(0x0C, 0xA0, 0x0C)},  // source and not destination
        {rop::SrcInvert, Rgb(0x3C, 0xA5, 0x3C)},
        {rop::NotSrcCopy, Rgb(0x33, 0x55, 0xF0)},
        {rop::PatCopy, kBlue},
        {rop::Blackness, kBlack},
        {rop::Whiteness, kWhite},
        {rop::DstInvert, Rgb(0x0F, 0xF0, 0xCC)},
    };
    for (const auto& c : cases) {
        Canvas to(2, 1);
        Canvas from(2, 1);
        to.dc.FillRect(Rect{0, 0, 2, 1}, d);
        from.dc.FillRect(Rect{0, 0, 2, 1}, s);
        // The brush colour is the pattern that PatCopy writes.
        to.dc.SelectBrush(kBlue);
        EXPECT_TRUE(to.dc.BitBlt(0, 0, 1, 1, &from.dc, 0, 0, c.rop));
        EXPECT_EQ(to.dc.GetPixel(0, 0), c.expected) << std::hex << c.rop;
        // Only the 1x1 area is written, so the second pixel keeps the destination colour.
        EXPECT_EQ(to.dc.GetPixel(1, 0), d);
    }
    Canvas to(2, 1);
    // SrcCopy needs a source and fails without one, while Whiteness reads none and succeeds.
    EXPECT_FALSE(to.dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, rop::SrcCopy));
    EXPECT_TRUE(to.dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, rop::Whiteness));
}

TEST(DeviceContextTest, BlitsClipToBothBitmapsAndTheClipRectangle)
{
    Canvas to(4, 4);
    Canvas from(3, 3);
    from.dc.FillRect(Rect{0, 0, 3, 3}, kRed);
    // The source rows 0 to 2 land on y -1 to 1, so y -1 is cut off; columns 2 and 3 of the target
    // take source columns 0 and 1.
    EXPECT_TRUE(to.dc.BitBlt(2, -1, 10, 10, &from.dc, 0, 0, rop::SrcCopy));
    EXPECT_EQ(Picture(to.dc, kRed),
              "..XX\n"
              "..XX\n"
              "....\n"
              "....\n");
    Canvas clipped(4, 4);
    clipped.dc.SetClipRect(Rect{0, 0, 2, 2});
    // The blit covers x -1 to 1 and y 1 to 3, and the clip keeps only x 0 to 1 of row 1.
    clipped.dc.BitBlt(-1, 1, 4, 4, &from.dc, 0, 0, rop::SrcCopy);
    // The clip rectangle holds for FillRect too, so (3,3) stays unpainted.
    clipped.dc.FillRect(Rect{3, 3, 4, 4}, kRed);
    EXPECT_EQ(Picture(clipped.dc, kRed),
              "....\n"
              "XX..\n"
              "....\n"
              "....\n");
    // A blit within one bitmap reads the pixels as they were.
    Canvas self(4, 1);
    self.dc.SetPixel(0, 0, kRed);
    self.dc.SetPixel(1, 0, kBlue);
    // Copying left to right in place would turn pixel 2 red as well; the expected blue shows the
    // source is read as it stood before the blit.
    self.dc.BitBlt(1, 0, 3, 1, &self.dc, 0, 0, rop::SrcCopy);
    EXPECT_EQ(self.dc.GetPixel(1, 0), kRed);
    EXPECT_EQ(self.dc.GetPixel(2, 0), kBlue);
}

TEST(DeviceContextTest, MonochromeAndColourConversions)
{
    // Monochrome to colour: 0 takes the target's text colour, 1 its
    // background colour.
    Canvas mono(2, 1, 1);
    mono.bitmap->SetValue(1, 0, 1);
    Canvas colour(2, 1);
    colour.dc.SetTextColor(kRed);
    colour.dc.SetBkColor(kBlue);
    colour.dc.BitBlt(0, 0, 2, 1, &mono.dc, 0, 0, rop::SrcCopy);
    EXPECT_EQ(colour.dc.GetPixel(0, 0), kRed);
    EXPECT_EQ(colour.dc.GetPixel(1, 0), kBlue);

    // Colour to monochrome: the source's background colour gives 1.
    Canvas mask(2, 1, 1);
    // Red, now the source's background colour, gives 1 at x 0, and blue gives 0 at x 1.
    colour.dc.SetBkColor(kRed);
    mask.dc.BitBlt(0, 0, 2, 1, &colour.dc, 0, 0, rop::SrcCopy);
    EXPECT_EQ(mask.bitmap->GetValue(0, 0), 1u);
    EXPECT_EQ(mask.bitmap->GetValue(1, 0), 0u);

    // A 1-bit bitmap with a colour table is colour: (white, black) turns a
    // set bit into black, which is not the background white, so 0.
    Canvas table(2, 1, 1, {RgbQuad{255, 255, 255, 0}, RgbQuad{0, 0, 0, 0}});
    table.bitmap->SetValue(1, 0, 1);
    Canvas plain(2, 1, 1);
    plain.dc.BitBlt(0, 0, 2, 1, &table.dc, 0, 0, rop::SrcCopy);
    EXPECT_EQ(plain.bitmap->GetValue(0, 0), 1u);
    EXPECT_EQ(plain.bitmap->GetValue(1, 0), 0u);

    // 8-bit pictures go through their table into colour.
    std::vector<RgbQuad> palette(4);
    // An RgbQuad lists blue first, so {10, 20, 30} reads back below as Rgb(30, 20, 10).
    palette[3] = RgbQuad{10, 20, 30, 0};
    Canvas indexed(1, 1, 8, palette);
    indexed.bitmap->SetValue(0, 0, 3);
    Canvas out(1, 1);
    out.dc.BitBlt(0, 0, 1, 1, &indexed.dc, 0, 0, rop::SrcCopy);
    EXPECT_EQ(out.dc.GetPixel(0, 0), Rgb(30, 20, 10));
    // and colours into an 8-bit bitmap take the nearest entry
    indexed.dc.SetPixel(0, 0, Rgb(29, 21, 9));
    EXPECT_EQ(indexed.bitmap->GetValue(0, 0), 3u);
}

// The colour-key recipe of the glyph text: mask by key colour, image by
// SrcErase, then SrcAnd and SrcPaint onto the target.
TEST(DeviceContextTest, ColourKeyedCompositionLeavesKeyPixelsUntouched)
{
    Canvas run(3, 1);
    run.dc.SetPixel(0, 0, kBlack);  // key
    run.dc.SetPixel(1, 0, kWhite);
    run.dc.SetPixel(2, 0, kBlack);  // key
    Canvas mask(3, 1, 1);
    // With black as the background, the two key pixels give 1 and the white pixel gives 0: the
    // mask is 1, 0, 1.
    run.dc.SetBkColor(kBlack);
    mask.dc.BitBlt(0, 0, 3, 1, &run.dc, 0, 0, rop::SrcCopy);
    // Every pixel of the run is now red; the mask alone keeps where the key was.
    run.dc.FillRect(Rect{0, 0, 3, 1}, kRed);  // recolour
    Canvas image(3, 1);
    // Mono to colour through the image's default colours turns the mask into white, black, white.
    image.dc.BitBlt(0, 0, 3, 1, &mask.dc, 0, 0, rop::SrcCopy);
    // SrcErase keeps the source where the destination is clear: red AND NOT white is black, and
    // red AND NOT black is red, so the image is black, red, black.
    image.dc.BitBlt(0, 0, 3, 1, &run.dc, 0, 0, rop::SrcErase);

    Canvas target(3, 1);
    target.dc.FillRect(Rect{0, 0, 3, 1}, kBlue);
    // The mask arrives as white, black, white again, so blue survives at the key pixels and pixel
    // 1 turns black.
    target.dc.BitBlt(0, 0, 3, 1, &mask.dc, 0, 0, rop::SrcAnd);
    // ORing in the image leaves blue OR black as blue at the keys and black OR red as red at pixel
    // 1.
    target.dc.BitBlt(0, 0, 3, 1, &image.dc, 0, 0, rop::SrcPaint);
    EXPECT_EQ(target.dc.GetPixel(0, 0), kBlue);
    EXPECT_EQ(target.dc.GetPixel(1, 0), kRed);
    EXPECT_EQ(target.dc.GetPixel(2, 0), kBlue);
}

TEST(DeviceContextTest, StretchTakesTheNearestSourcePixel)
{
    Canvas from(2, 1);
    from.dc.SetPixel(0, 0, kRed);
    from.dc.SetPixel(1, 0, kBlue);
    Canvas to(4, 2);
    // Doubling both axes makes each source pixel a 2x2 block.
    EXPECT_TRUE(to.dc.StretchBlt(0, 0, 4, 2, from.dc, 0, 0, 2, 1, rop::SrcCopy));
    EXPECT_EQ(Picture(to.dc, kRed), "XX..\nXX..\n");
    EXPECT_EQ(Picture(to.dc, kBlue), "..XX\n..XX\n");
    // A negative destination width is refused.
    EXPECT_FALSE(to.dc.StretchBlt(0, 0, -4, 2, from.dc, 0, 0, 2, 1, rop::SrcCopy));
}

}  // namespace
