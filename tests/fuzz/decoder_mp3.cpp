// Fuzz target: the decoder of MP3 streams (MPEG-1, -2 and -2.5 layers I-III,
// LAME/Xing frames, ID3 tags).
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=8192
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length is an estimate or a tag frame's claim, so it is not judged. A
    // live stream keeps nothing back for the encoder's end padding and the
    // whole input drops a trailing ID3v1 tag, so the live output may run on
    // past the whole-input output, never differ from it. A live stream's
    // first block holds its ID3v2 tag and first frames.
    FuzzDecoder(sfMp3, 0, 0, data, size, 0, {false, LiveRelation::WholeFirst, 8192, 4096});
    return 0;
}
