// Fuzz target: the decoder of format sfFLAC on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=16384
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length is STREAMINFO's claim, not judged. On a complete stream
    // libFLAC rewinds after a damaged frame to find the next one, which an
    // unseekable live stream cannot: the live stream in pieces is judged
    // against the same stream queued in one block. The first block holds
    // STREAMINFO, a seek table, tags and some padding.
    FuzzDecoder(sfFLAC, 0, 0, data, size, 0,
                {.live = LiveRelation::OneBlock, .maxInput = 16384, .liveHead = 2048, .liveSpread = 1024});
    return 0;
}
