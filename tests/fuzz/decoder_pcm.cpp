// Fuzz target: the decoder of headerless PCM.
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzDecoder(sfPCM, data, size);
    return 0;
}
