// Fuzz target: the decoder of MP3 streams (MPEG-1, -2 and -2.5 layers I-III,
// LAME/Xing frames, ID3 tags).
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=4096
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length is an estimate or a tag frame's claim, so it is not judged. A
    // live stream keeps nothing back for the encoder's end padding, so its
    // output may run on past the whole-input output, never differ from it. A
    // live stream's first block holds 2.5 KB: the first two frames even at
    // 320 kbit/s.
    //
    // Not compared: an input that ends in an ID3v1 tag. The whole input drops
    // the tag; a live stream cannot know it is one, and libmad, when it has
    // lost synchronisation, takes a frame only when a frame header follows
    // it, so after damage the last frame before the tag may legitimately be
    // lost live.
    //
    // A free-format frame has no length bound but the next header, which
    // libmad looks for to measure it, so no fixed head holds the first two:
    // when the head holds a free-format header, the first live block is the
    // whole input (live streams in pieces still meet free-format frames
    // after the head).
    DecoderFuzzSetup setup{false, LiveRelation::WholeFirst, 4096, 2560};
    const std::size_t used = std::min(size, setup.maxInput);
    if (used > 128 && std::memcmp(data + used - 128, "TAG", 3) == 0)
        setup.live = LiveRelation::None;
    for (std::size_t i = 0; i + 2 < std::min(used, setup.liveHead); ++i)
        if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && (data[i + 1] & 0x06) != 0 && (data[i + 2] >> 4) == 0)
            setup.liveHead = setup.maxInput;
    FuzzDecoder(sfMp3, 0, 0, data, size, 0, setup);
    return 0;
}
