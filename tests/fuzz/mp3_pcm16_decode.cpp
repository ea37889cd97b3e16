// The custom-effect decoder over arbitrary bytes: any input ends decoding
// without a crash, and the PCM handed out is whole 16-bit frames of the
// first frame's format.
#include "app/card/Mp3Pcm16Decode.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The decoder is given the file followed by libmad's zero guard, as the
    // worker gives it.
    std::vector<BYTE> input(data, data + size);
    input.resize(size + MAD_BUFFER_GUARD, 0);
    Mp3PcmFormat first;
    const Mp3PcmSink sink = [&first](const Mp3PcmFormat& format, const BYTE*, std::size_t length) {
        if (first.sampleRate == 0)
            first = format;
        if (format.channels != first.channels || format.sampleRate != first.sampleRate ||
            length % (2 * format.channels) != 0)
            std::abort();
        return true;
    };
    DecodeMp3ToPcm16(input.data(), size, 15, sink);
    return 0;
}
