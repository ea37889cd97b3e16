// Fuzz target: the decoder of MP3 streams (MPEG-1, -2 and -2.5 layers I-III,
// LAME/Xing frames, ID3 tags).
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzDecoder(sfMp3, 0, 0, data, size);
    return 0;
}
