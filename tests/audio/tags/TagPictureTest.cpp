// Tag pictures into 32-bit top-down bitmaps: PNG in every colour type and
// bit depth, JPEG in colour and grey, BMP at every uncompressed depth; and
// malformed pictures (truncated, oversized, lying sizes) refused.
#include "audio/tags/TagPicture.h"
#include "tests/support/OversizedPng.h"
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pixel at (x, y) as B, G, R, X.
std::array<std::uint8_t, 4> Pixel(const platform::Bitmap& b, int x, int y)
{
    const std::uint8_t* p = b.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A PNG of ffmpeg's test picture in one pixel format, and ffmpeg's own
// decode of it as RGB.
struct PngFixture {
    Bytes png;
    Bytes rgb;
};
PngFixture MakePng(const std::string& pixFmt)
{
    const std::string png = audiotest::MakeFixture(
        "pic-" + pixFmt + ".png",
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=8x6 -frames:v 1 -pix_fmt " + pixFmt + " -f image2 %o");
    const std::string rgb = audiotest::MakeFixture(
        "pic-" + pixFmt + ".rgb", "ffmpeg -nostdin -v error -i '" + png + "' -f rawvideo -pix_fmt rgb24 %o");
    return {audiotest::ReadFile(png), audiotest::ReadFile(rgb)};
}

class PngFormats : public testing::TestWithParam<const char*> {};

TEST_P(PngFormats, DecodesToTheSameColoursAsFfmpeg)
{
    const PngFixture f = MakePng(GetParam());
    ASSERT_FALSE(f.png.empty());
    auto bitmap = DecodeTagPicture("image/png", f.png.data(), f.png.size());
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 8);
    ASSERT_EQ(bitmap->Height(), 6);
    EXPECT_EQ(bitmap->BitsPerPixel(), 32);
    EXPECT_EQ(bitmap->Order(), platform::RowOrder::TopDown);
    ASSERT_EQ(f.rgb.size(), 8u * 6 * 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto p = Pixel(*bitmap, x, y);
            const std::uint8_t* want = &f.rgb[(y * 8 + x) * 3];
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // 16-bit samples are stripped, which may round differently by one.
            EXPECT_NEAR(p[2], want[0], 1);
            EXPECT_NEAR(p[1], want[1], 1);
            EXPECT_NEAR(p[0], want[2], 1);
            EXPECT_EQ(p[3], 0);
        }
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, PngFormats,
                         testing::Values("rgb24", "rgba", "rgb48be", "rgba64be", "pal8", "gray", "ya8", "gray16be",
                                         "ya16be", "monob"));

// A JPEG made with libjpeg itself, at quality 100, from 8-bit samples.
Bytes MakeJpeg(int width, int height, int components, const Bytes& samples)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(&samples[c.next_scanline * width * components]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes result(out, out + size);
    std::free(out);
    return result;
}

TEST(JpegPicture, ColourPictureGivesBlueGreenRedZero)
{
    // 3 × 2 pixels of flat colours (one per 8 × 8 block would be exact; at
    // this size the decoded colours stay close).
    const Bytes rgb = {200, 40, 40, 200, 40, 40, 200, 40, 40, 200, 40, 40, 200, 40, 40, 200, 40, 40};
    const Bytes jpeg = MakeJpeg(3, 2, 3, rgb);
    auto bitmap = DecodeTagPicture("image/jpeg", jpeg.data(), jpeg.size());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    const auto p = Pixel(*bitmap, 0, 0);
    EXPECT_NEAR(p[0], 40, 6);
    EXPECT_NEAR(p[1], 40, 6);
    EXPECT_NEAR(p[2], 200, 6);
    EXPECT_EQ(p[3], 0);
}

TEST(JpegPicture, GreyPictureFillsAllFourBytes)
{
    Bytes grey(16 * 8);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(i * 2);
    const Bytes jpeg = MakeJpeg(16, 8, 1, grey);
    // Capitals in the type are read as the same type.
    auto bitmap = DecodeTagPicture("IMAGE/JPEG", jpeg.data(), jpeg.size());
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const auto p = Pixel(*bitmap, x, y);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_EQ(p[2], p[3]);
            EXPECT_NEAR(p[0], grey[y * 16 + x], 3);
        }
}

// A BMP file: 14-byte file header, 40-byte info header, palette, pixels.
Bytes MakeBmp(std::int32_t width, std::int32_t height, int bits, const Bytes& palette, const Bytes& pixels,
              std::uint32_t colorsUsed, std::int64_t offBitsDelta = 0)
{
    Bytes b;
    audiotest::PutText(b, "BM");
    const std::uint32_t off = static_cast<std::uint32_t>(54 + palette.size() + offBitsDelta);
    audiotest::Put32LE(b, static_cast<std::uint32_t>(54 + palette.size() + pixels.size()));
    audiotest::Put32LE(b, 0);
    audiotest::Put32LE(b, off);
    audiotest::Put32LE(b, 40);
    audiotest::Put32LE(b, static_cast<std::uint32_t>(width));
    audiotest::Put32LE(b, static_cast<std::uint32_t>(height));
    audiotest::Put16LE(b, 1);
    audiotest::Put16LE(b, static_cast<std::uint32_t>(bits));
    audiotest::Put32LE(b, 0);
    audiotest::Put32LE(b, static_cast<std::uint32_t>(pixels.size()));
    audiotest::Put32LE(b, 0);
    audiotest::Put32LE(b, 0);
    audiotest::Put32LE(b, colorsUsed);
    audiotest::Put32LE(b, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST(BmpPicture, DepthsAndRowOrdersGiveTheSamePicture)
{
    // The picture: 3 × 2, top row red, green, blue; bottom row white, black, grey.
    const std::array<std::array<std::uint8_t, 3>, 6> want = {{{0, 0, 255},  // B, G, R
                                                              {0, 255, 0},
                                                              {255, 0, 0},
                                                              {255, 255, 255},
                                                              {0, 0, 0},
                                                              {128, 128, 128}}};
    const Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 0};
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"24-bit bottom-up",
         MakeBmp(3, 2, 24, {},
                 {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}, 0)},
        {"24-bit top-down",
         MakeBmp(3, -2, 24, {},
                 {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}, 0)},
        {"32-bit bottom-up",
         MakeBmp(3, 2, 32, {},
                 {255, 255, 255, 9, 0, 0, 0, 9, 128, 128, 128, 9, 0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9}, 0)},
        {"8-bit palette", MakeBmp(3, 2, 8, palette, {3, 4, 5, 0, 0, 1, 2, 0}, 6)},
        {"4-bit palette", MakeBmp(3, 2, 4, palette, {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0}, 6)},
        {"pixels where the file header says", MakeBmp(3, 2, 8, palette, {7, 7, 3, 4, 5, 0, 0, 1, 2, 0}, 6, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = DecodeTagPicture("image/bmp", c.file.data(), c.file.size());
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(bitmap->Width(), 3);
        ASSERT_EQ(bitmap->Height(), 2);
        for (int i = 0; i < 6; ++i) {
            const auto p = Pixel(*bitmap, i % 3, i / 3);
            EXPECT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), want[i]) << "pixel " << i;
        }
    }
}

// What a tag may carry instead of a picture; every case gives no bitmap.
TEST(TagPictures, MalformedPicturesAreRefused)
{
    const PngFixture png = MakePng("rgb24");
    const Bytes jpeg = MakeJpeg(16, 16, 3, Bytes(16 * 16 * 3, 90));
    Bytes pngHuge = png.png;
    // IHDR width at byte 16: 100000 pixels (the CRC no longer matches either).
    pngHuge[16] = 0;
    pngHuge[17] = 1;
    pngHuge[18] = 0x86;
    pngHuge[19] = 0xA0;
    Bytes jpegHuge = jpeg;
    for (std::size_t i = 0; i + 8 < jpegHuge.size(); ++i)
        if (jpegHuge[i] == 0xFF && jpegHuge[i + 1] == 0xC0) {  // SOF0: height, width
            jpegHuge[i + 5] = 0xFF;
            jpegHuge[i + 6] = 0xFF;
            jpegHuge[i + 7] = 0xFF;
            jpegHuge[i + 8] = 0xFF;
            break;
        }
    const Bytes pixels24(3 * 4 * 2, 0x55);
    struct Case {
        const char* name;
        const char* mime;
        Bytes data;
    } cases[] = {
        {"unknown type", "image/gif", png.png},
        {"PNG of 7 bytes", "image/png", Bytes(png.png.begin(), png.png.begin() + 7)},
        {"PNG with a wrong signature", "image/png",
         [&] {
             Bytes b = png.png;
             b[1] = 'X';
             return b;
         }()},
        {"PNG truncated", "image/png", Bytes(png.png.begin(), png.png.begin() + png.png.size() / 2)},
        {"PNG claiming 100000 pixels a row", "image/png", pngHuge},
        {"JPEG truncated", "image/jpeg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"JPEG header only", "image/jpeg", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"JPEG claiming 65535 × 65535", "image/jpeg", jpegHuge},
        {"PNG bytes called JPEG", "image/jpeg", png.png},
        {"BMP of the headers only", "image/bmp", MakeBmp(3, 2, 24, {}, {}, 0)},
        {"BMP pixels shorter than the rows", "image/bmp", MakeBmp(4, 2, 24, {}, Bytes(20, 1), 0)},
        {"BMP claiming a huge width", "image/bmp", MakeBmp(0x7FFFFFFF, 2, 24, {}, pixels24, 0)},
        {"BMP claiming a huge height", "image/bmp", MakeBmp(4, -0x7FFFFFFF, 24, {}, pixels24, 0)},
        {"BMP of width 0", "image/bmp", MakeBmp(0, 2, 24, {}, pixels24, 0)},
        {"BMP palette beyond the data", "image/bmp", MakeBmp(1, 1, 8, {}, {0, 0, 0, 0}, 256)},
        {"BMP with more colours than its depth", "image/bmp", MakeBmp(1, 1, 1, Bytes(12, 0), {0, 0, 0, 0}, 3)},
        {"BMP of 0 bits", "image/bmp", MakeBmp(4, 2, 0, {}, pixels24, 0)},
        {"BMP compressed", "image/bmp",
         [&] {
             Bytes b = MakeBmp(4, 2, 24, {}, pixels24, 0);
             b[30] = 1;
             return b;
         }()},
        {"BMP cut inside the info header", "image/bmp",
         [&] {
             Bytes b = MakeBmp(4, 2, 24, {}, pixels24, 0);
             b.resize(30);
             return b;
         }()},
        {"BMP without its signature", "image/bmp",
         [&] {
             Bytes b = MakeBmp(4, 2, 24, {}, pixels24, 0);
             b[0] = 'X';
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTagPicture(c.mime, c.data.data(), c.data.size()), nullptr);
    }
}

// A JPEG cut short (2000 bytes of a 4096 × 4096 picture) is refused before
// anything of its declared size is allocated: its end marker is not there.
TEST(TagPictures, TruncatedJpegIsRefusedWithoutItsDeclaredMemory)
{
    Bytes jpeg = audiotest::ReadFile(audiotest::MakeFixture(
        "big.jpg", "ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=4096x4096 -frames:v 1 -f image2 -c:v mjpeg %o"));
    ASSERT_GT(jpeg.size(), 2000u);
    jpeg.resize(2000);
    const long growth = testsupport::PeakRssGrowthKb(
        [&] { EXPECT_EQ(DecodeTagPicture("image/jpeg", jpeg.data(), jpeg.size()), nullptr); });
    EXPECT_LT(growth, 16 * 1024);
}

// A text chunk that claims 2 GB in a 54-byte file is skipped unread: the
// picture is refused without the 2 GB ever being allocated (libpng would
// allocate and zero the chunk's declared length first).
TEST(TagPictures, OversizedPngChunkIsRefusedWithoutItsDeclaredMemory)
{
    const Bytes png = testsupport::OversizedTextChunkPng();
    ASSERT_EQ(54u, png.size());
    const long growth = testsupport::PeakRssGrowthKb(
        [&] { EXPECT_EQ(DecodeTagPicture("image/png", png.data(), png.size()), nullptr); });
    EXPECT_LT(growth, 256 * 1024);
}

}  // namespace
