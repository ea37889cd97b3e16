// Fuzz target: the decoder of RIFF WAVE files (every chunk and format tag).
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=4096
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A complete WAVE stream opens only with its data chunk inside the input,
    // so its length (the data chunk's frames) is exact; the live stream plays
    // the same data.
    FuzzDecoder(sfWav, 0, 0, data, size, 0, {true, LiveRelation::Equal});
    return 0;
}
