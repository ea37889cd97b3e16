// Fuzz target: headerless PCM. The first byte picks the set-up (rate,
// channels, 8 or 16 bits); the rest is the stream.
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t setup = data[0];
    std::uintptr_t rate = 8000 + (setup & 3) * 20000;
    std::uintptr_t channels = 1 + ((setup >> 2) & 1);
    std::uintptr_t bits = (setup & 8) ? 16 : 8;
    FuzzDecoder(sfPCM, rate, channels, data + 1, size - 1, bits);
    return 0;
}
