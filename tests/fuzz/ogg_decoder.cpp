// Fuzz target: the decoder of format sfOgg on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=8192
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length comes from granule positions, not judged; a live stream
    // decodes the same packets.
    FuzzDecoder(sfOgg, 0, 0, data, size, 0, {false, LiveRelation::Equal, 8192});
    return 0;
}
