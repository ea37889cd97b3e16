/*
 * Turns a PNG byte buffer into a cairo image surface owned by an SImage. Decode reads from memory
 * through a cursor that it hands to libpng, and asks libpng to expand every colour type to 8-bit
 * RGBA. It reads the whole image into a scratch buffer, then copies it into the surface
 * premultiplied. Any libpng error jumps back to the setjmp branch, which frees what was allocated
 * so far and yields nullptr. LoadPng wraps a decoded surface, and the destructor releases it.
 */
#include "kit/SImage.h"

#include "platform/PngChunkLimits.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace SOUI {
namespace {

// Read cursor over the caller's buffer; pos stays at or below size.
struct ReadState {
    const std::uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t len)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // Compared as size minus pos so the test cannot wrap; a request past the end raises a libpng
    // error, which longjmps back into Decode.
    if (len > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, len);
    s->pos += len;
}

// Warnings are dropped so that only errors stop a decode.
void WarnFn(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in the
// frame that setjmp guards.
cairo_surface_t* Decode(const std::uint8_t* data, size_t size)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, WarnFn);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    ReadState state{data, size, 0};
    // Volatile so that values set after setjmp still hold when the error branch runs after a
    // longjmp.
    cairo_surface_t* volatile surface = nullptr;
    png_bytep* volatile rows = nullptr;
    std::uint8_t* volatile pixels = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] rows;
        delete[] pixels;
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    png_set_read_fn(png, &state, ReadFn);
    // Width and height are capped at 8192, so the pixel buffer is at most 8192 × 8192 × 4 =
    // 268,435,456 bytes.
    png_set_user_limits(png, 8192, 8192);
    platform::LimitPngChunks(png);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int color = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Adds an opaque alpha byte after the colour when the image has none, giving four bytes per
    // pixel for every colour type.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that the transforms produced 4 bytes per pixel before the buffers are sized on that
    // assumption.
    if (png_get_rowbytes(png, info) != w * 4)
        png_error(png, "unexpected row size");
    pixels = new std::uint8_t[static_cast<size_t>(w) * h * 4];
    rows = new png_bytep[h];
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    rows = nullptr;

    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (png_uint_32 y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<size_t>(y) * stride);
        const std::uint8_t* in = pixels + static_cast<size_t>(y) * w * 4;
        for (png_uint_32 x = 0; x < w; ++x) {
            unsigned a = in[4 * x + 3];
            // Premultiplies by alpha: red 200 at alpha 128 becomes 200 × 128 / 255 = 100.
            unsigned r = in[4 * x] * a / 255, g = in[4 * x + 1] * a / 255, b = in[4 * x + 2] * a / 255;
            // Packed as one 32-bit word with alpha in the top byte, the layout of cairo's ARGB32
            // format.
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    delete[] pixels;
    // Tells cairo that its pixel data was written directly.
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

SImage* SImage::LoadPng(const std::uint8_t* data, size_t size)
{
    cairo_surface_t* s = Decode(data, size);
    return s ? new SImage(s) : nullptr;
}

SImage::~SImage()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

int SImage::Width() const
{
    return cairo_image_surface_get_width(m_surface);
}
int SImage::Height() const
{
    return cairo_image_surface_get_height(m_surface);
}

}  // namespace SOUI
