// Fuzz target: the decoder of format sfAC3 on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=6144
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length counts sync frames, not blocks that decode: not judged. A
    // live stream's first block holds the first frame (up to 3840 bytes).
    FuzzDecoder(sfAC3, 1, 1, data, size, 0, {false, LiveRelation::Equal, 6144, 3840});
    return 0;
}
