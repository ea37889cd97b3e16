// Fuzz target: headerless PCM. The first byte picks the set-up (rate,
// channels, 8 or 16 bits); the rest is the stream.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=4096
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t setup = data[0];
    std::uintptr_t rate = 8000 + (setup & 3) * 20000;
    std::uintptr_t channels = 1 + ((setup >> 2) & 1);
    std::uintptr_t bits = (setup & 8) ? 16 : 8;
    // Raw PCM plays every whole frame it is given: its length is exact, and
    // the live stream plays the same frames.
    FuzzDecoder(sfPCM, rate, channels, data + 1, size - 1, bits, {true, LiveRelation::Equal});
    return 0;
}
