// Fuzz target: the decoder of format sfAacADTS on arbitrary bytes.
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(sfAacADTS, 0, 0, data, size);
    return 0;
}
