// Fuzz target: the HID report descriptor parser that finds a node's report
// lengths.
#include "platform/HidReportDescriptor.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    platform::HidReportLengths lengths;
    platform::ParseHidReportDescriptor(block.get(), size, &lengths);
    return 0;
}
