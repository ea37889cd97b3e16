// Fuzz target: the decoder of format sfOgg on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=32768
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length comes from granule positions, not judged; a live stream
    // decodes the same packets. A real stream's three header packets take
    // 2.5-4 KB (the set-up header holds the codebooks), which the live
    // stream's first block must hold.
    FuzzDecoder(sfOgg, 0, 0, data, size, 0,
                {.live = LiveRelation::Equal, .maxInput = 32768, .liveHead = 4096, .liveSpread = 1024});
    return 0;
}
