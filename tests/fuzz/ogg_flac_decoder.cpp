// Fuzz target: the decoder of format sfFLACOgg on arbitrary bytes.
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(sfFLACOgg, 1, 0, data, size);
    return 0;
}
