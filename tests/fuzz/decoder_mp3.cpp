// Fuzz target: the decoder of MP3 streams (MPEG-1, -2 and -2.5 layers I-III,
// LAME/Xing frames, ID3 tags).
// Inputs past the setup's maxInput are cut; libFuzzer need not make them.
// fuzz-options: -max_len=4096
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length is an estimate or a tag frame's claim, so it is not judged.
    // A complete stream plays every frame it holds but the encoder's end
    // padding, which a live stream keeps back only while the tag's frame
    // count holds: the live output is the whole-input output, run on by at
    // most that padding (a 12-bit field, less libmad's 529-sample delay) when
    // the head holds a tag frame's magic. A live stream's first block holds
    // 2.5 KB: the first two frames even at 320 kbit/s.
    //
    // An input that ends in an ID3v1 tag: the whole input drops the tag, and
    // its last frame may be one the tag's removal cut (decoded with zeros for
    // the bytes taken); a live stream cannot know the tag is one, and libmad,
    // when it has lost synchronisation, takes a frame only when a frame header
    // follows it, so after damage the last frame before the tag may
    // legitimately be lost live, or the tag's bytes taken for one. So the last
    // frame (at most 1152 samples) of the whole-input output is not judged.
    //
    // A free-format frame has no length bound but the next header, which
    // libmad looks for to measure it, so no fixed head holds the first two:
    // when the head holds a free-format header, the first live block is the
    // whole input (live streams in pieces still meet free-format frames
    // after the head).
    DecoderFuzzSetup setup{false, LiveRelation::WholeFirst, 4096, 2560};
    const std::size_t used = std::min(size, setup.maxInput);
    if (used > 128 && std::memcmp(data + used - 128, "TAG", 3) == 0)
        setup.liveTail = 1152;
    const std::uint8_t* headEnd = data + std::min(used, setup.liveHead);
    for (const char* magic : {"Xing", "Info", "LAME"})
        if (std::search(data, headEnd, magic, magic + 4) != headEnd)
            setup.liveSurplus = 4095 - 529;
    for (std::size_t i = 0; i + 2 < std::min(used, setup.liveHead); ++i)
        if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && (data[i + 1] & 0x06) != 0 && (data[i + 2] >> 4) == 0)
            setup.liveHead = setup.maxInput;
    FuzzDecoder(sfMp3, 0, 0, data, size, 0, setup);
    return 0;
}
