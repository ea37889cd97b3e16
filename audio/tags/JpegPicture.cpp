// JPEG through Debian's libjpeg, created with the library's own version and
// structure size. Errors end the decode through a jump back to the start;
// messages are dropped. Grey pictures fill all three colour bytes; colour
// pictures (YCbCr, CMYK and the rest) are converted to RGB by the library.
#include "audio/tags/TagPicture.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool truncated = false;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr) {}

// The library pads data that ends early with an end marker and only warns;
// such a picture is incomplete and is refused.
void OnEmit(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->base.msg_code == JWRN_JPEG_EOF)
        errors->truncated = true;
}

// Destroys the decompressor on every exit, the error jump included.
struct Decompressor {
    jpeg_decompress_struct info{};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Whether the picture's end (the EOI marker) lies in the bytes after the
// first scan's header. A picture cut short lacks it and is refused anyway
// (the library warns of the early end); asking before the decompressor starts
// keeps it from allocating for the declared size first (a multi-scan picture
// holds every coefficient of it, and the bitmap is made before its rows).
// Inside scans an 0xFF byte is never followed by 0xD9.
bool EndMarkerPresent(const jpeg_source_mgr& source)
{
    const JOCTET* p = source.next_input_byte;
    for (std::size_t i = 0; i + 1 < source.bytes_in_buffer; ++i)
        if (p[i] == 0xFF && p[i + 1] == JPEG_EOI)
            return true;
    return false;
}

void Decode(Decompressor& d, const ErrorManager& errors, const std::uint8_t* data, std::size_t size,
            std::unique_ptr<platform::Bitmap>& result)
{
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return;
    if (d.info.num_components == 1)
        d.info.out_color_space = JCS_GRAYSCALE;
    else
        d.info.out_color_space = JCS_RGB;
    if (std::uint64_t(d.info.image_width) * d.info.image_height > kMaxPicturePixels)
        return;
    if (!EndMarkerPresent(*d.info.src))
        return;
    jpeg_start_decompress(&d.info);
    const int components = d.info.output_components;
    if (components != 1 && components != 3)
        return;
    const JDIMENSION width = d.info.output_width;
    const JDIMENSION height = d.info.output_height;
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxPicturePixels)
        return;
    JSAMPARRAY line = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                                  width * static_cast<JDIMENSION>(components), 1);
    result =
        platform::Bitmap::Create(static_cast<int>(width), static_cast<int>(height), 32, platform::RowOrder::TopDown);
    if (!result)
        return;
    while (d.info.output_scanline < height) {
        const JDIMENSION y = d.info.output_scanline;
        // Data that ran out ends the decode at once: the rest would only be
        // the library's filler, and the picture is refused anyway.
        if (jpeg_read_scanlines(&d.info, line, 1) != 1 || errors.truncated)
            break;
        const JSAMPLE* in = line[0];
        std::uint8_t* out = result->Row(static_cast<int>(y));
        for (JDIMENSION x = 0; x < width; ++x, out += 4) {
            if (components == 1) {
                out[0] = out[1] = out[2] = out[3] = in[x];
            } else {
                out[0] = in[3 * x + 2];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x];
                out[3] = 0;
            }
        }
    }
    jpeg_finish_decompress(&d.info);
}

}  // namespace

std::unique_ptr<platform::Bitmap> DecodeJpegPicture(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 4)
        return nullptr;
    Decompressor d;
    ErrorManager errors;
    d.info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = &OnError;
    errors.base.output_message = &OnMessage;
    errors.base.emit_message = &OnEmit;
    std::unique_ptr<platform::Bitmap> result;
    if (setjmp(errors.jump)) {
        // A partly made bitmap is dropped with the decode.
        result.reset();
        return nullptr;
    }
    Decode(d, errors, data, size, result);
    if (errors.truncated)
        return nullptr;
    return result;
}
