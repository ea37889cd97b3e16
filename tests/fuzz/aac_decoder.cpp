// Fuzz target: the decoder of format sfAacADTS on arbitrary bytes.
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=8192
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length counts ADTS headers, not frames that decode: not judged. A
    // complete stream plays a frame that fails to decode as silence (keeping
    // the frame table's timing), a live one drops it, so on damaged input the
    // two outputs legitimately differ: not compared. (Undamaged streams play
    // the same in both forms; the decoder's unit tests show it.)
    FuzzDecoder(sfAacADTS, 0, 0, data, size, 0, {.live = LiveRelation::None, .maxInput = 8192});
    return 0;
}
