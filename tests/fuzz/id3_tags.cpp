// Fuzz target: the ID3v1 and ID3v2 (2.2, 2.3, 2.4) tag reader.
#include "audio/tags/WTagReader.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Copies the input into a heap block of exactly its size (one byte when empty), so any read
    // past the end leaves the allocation.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    WTagReader reader;
    // One reader parses the same bytes twice, first as ID3v2, then as ID3v1.
    reader.Read(block.get(), size, WTagReader::kId3v2);
    reader.Read(block.get(), size, WTagReader::kId3v1);
    return 0;
}
