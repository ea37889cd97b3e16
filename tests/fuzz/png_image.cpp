// Fuzz target: PNG images as the kit loads them for skins and icons.
#include "kit/SImage.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    if (SOUI::SImage* image = SOUI::SImage::LoadPng(block.get(), size))
        image->Release();
    return 0;
}
