// Fuzz target: the decoder of format sfFLACOgg on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=16384
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As native FLAC: the length is not judged, and the live stream in pieces
    // is judged against the same stream queued in one block, whose first
    // block holds the header pages with tags.
    FuzzDecoder(sfFLACOgg, 1, 0, data, size, 0,
                {.live = LiveRelation::OneBlock, .maxInput = 16384, .liveHead = 2048, .liveSpread = 1024});
    return 0;
}
