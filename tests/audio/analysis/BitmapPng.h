// Saves a 32-bit bitmap as an RGB PNG for a person to look at.
#pragma once
#include "platform/Bitmap.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Writes 8-bit RGB rows top to bottom, taking the red, green and blue parts of each pixel. Returns
// false if the file cannot be opened or libpng set-up fails. Otherwise the result is whether
// fclose succeeded.
inline bool SaveBitmapPng(const platform::Bitmap& bitmap, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp is placed here so that a libpng error in any later call jumps back into this branch.
    // The branch frees both structs and closes the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, bitmap.Width(), bitmap.Height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One buffer of 3 bytes per pixel is reused for every row.
    std::vector<png_byte> row(static_cast<std::size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const platform::ColorRef c = bitmap.GetColor(x, y);
            row[3 * x] = platform::RedOf(c);
            row[3 * x + 1] = platform::GreenOf(c);
            row[3 * x + 2] = platform::BlueOf(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}
