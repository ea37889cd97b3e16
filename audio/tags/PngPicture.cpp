// PNG through libpng: every colour type and bit depth is brought to 8-bit
// RGBA by libpng's own transformations (palette and low depths expanded,
// grey turned to RGB, 16-bit stripped, a missing alpha filled), then alpha
// is composed over black, or over the file's bKGD colour when it has one.
#include "audio/tags/TagPicture.h"

#include "platform/PngChunkLimits.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void ReadData(png_structp png, png_bytep out, png_size_t bytes)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (bytes > s->size - s->at)
        png_error(png, "Read Error");
    std::memcpy(out, s->data + s->at, bytes);
    s->at += bytes;
}

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Holds the decoder's structures; every exit path frees them.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Everything libpng's error jump may leave behind lives in `work`, owned by
// the caller's frame, so the jump skips no destructor.
struct PngWork {
    std::vector<std::uint8_t> rows;
    std::vector<png_bytep> pointers;
    std::unique_ptr<platform::Bitmap> bitmap;
};

void Decode(png_structp png, png_infop info, PngWork& work)
{
    png_set_user_limits(png, 16384, 16384);
    platform::LimitPngChunks(png);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxPicturePixels)
        return;
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) && background)
        png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 4 || rowBytes < std::size_t(width) * 4)
        return;
    const std::uint64_t total = std::uint64_t(rowBytes) * height;
    if (total > kMaxPicturePixels * 8)
        return;
    work.rows.resize(static_cast<std::size_t>(total));
    work.pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        work.pointers[y] = work.rows.data() + std::size_t(y) * rowBytes;
    png_read_image(png, work.pointers.data());
    png_read_end(png, nullptr);

    auto bitmap =
        platform::Bitmap::Create(static_cast<int>(width), static_cast<int>(height), 32, platform::RowOrder::TopDown);
    if (!bitmap)
        return;
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* in = work.pointers[y];
        std::uint8_t* out = bitmap->Row(static_cast<int>(y));
        for (png_uint_32 x = 0; x < width; ++x, in += 4, out += 4) {
            // Whatever alpha is left (no bKGD) is composed over black.
            const unsigned a = in[3];
            out[0] = static_cast<std::uint8_t>(in[2] * a / 255);
            out[1] = static_cast<std::uint8_t>(in[1] * a / 255);
            out[2] = static_cast<std::uint8_t>(in[0] * a / 255);
            out[3] = 0;
        }
    }
    work.bitmap = std::move(bitmap);
}

}  // namespace

std::unique_ptr<platform::Bitmap> DecodePngPicture(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (!reader.png)
        return nullptr;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return nullptr;
    Source source{data, size, 0};
    PngWork work;
    png_set_read_fn(reader.png, &source, &ReadData);
    if (setjmp(png_jmpbuf(reader.png)))
        return nullptr;
    Decode(reader.png, reader.info, work);
    return std::move(work.bitmap);
}
