// Fuzz target: the decoder of RIFF WAVE files (every chunk and format tag).
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(sfWav, 0, 0, data, size);
    return 0;
}
