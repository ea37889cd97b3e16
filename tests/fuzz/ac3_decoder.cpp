// Fuzz target: the decoder of format sfAC3 on arbitrary bytes.
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(sfAC3, 1, 1, data, size);
    return 0;
}
