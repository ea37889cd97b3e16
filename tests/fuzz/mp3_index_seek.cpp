// Fuzz target: the MP3 decoder's long-stream paths: counting every frame at
// open, the frame index, frame-exact seeking and reverse play, and streams
// of more frames than the quick bitrate check reads (200).
// The first byte picks the set-up: bit 0 the scan flag, bit 1 the index
// flag, bits 2-7 how often the rest of the input is repeated back to back
// (0: once), so a few kilobytes of frames make a stream hundreds of frames
// long, as joined files are. The decoding, seeking and reverse passes are
// the shared decoder body's; a live stream is not compared here (the
// decoder_mp3 target does that).
// fuzz-options: -max_len=4097
#include "tests/fuzz/DecoderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = std::min<std::size_t>(size - 1, 4096);
    // Up to 64 KB: past 200 frames of up to 96 kbit/s at 44.1 kHz (313
    // bytes each), and quick enough to decode whole under the sanitizers.
    constexpr std::size_t kMaxStream = 64 * 1024;
    const std::size_t copies = std::min<std::size_t>(1 + 4 * std::size_t(mode >> 2), kMaxStream / bodySize);
    std::vector<std::uint8_t> stream;
    stream.reserve(bodySize * copies);
    for (std::size_t i = 0; i < copies; ++i)
        stream.insert(stream.end(), body, body + bodySize);
    DecoderFuzzSetup setup{false, LiveRelation::None, stream.size(), 2560};
    FuzzDecoder(sfMp3, mode & 1, (mode >> 1) & 1, stream.data(), stream.size(), 0, setup);
    return 0;
}
