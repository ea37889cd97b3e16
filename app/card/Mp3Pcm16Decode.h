// Decodes a whole MP3 held in memory to 16-bit little-endian PCM with
// libmad's synchronous decoder, frame by frame, handing each frame's samples
// to a sink. Damaged frames are skipped. Decoding ends at the end of the
// data, once the decoded length reaches the limit in whole seconds (the
// frame that reaches it is kept whole), at the first frame whose rate or
// channel count differs from the first frame's, when the sink refuses a
// frame, or when the stop flag is raised.
#pragma once
#include "platform/Types.h"

#include <mad.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

struct Mp3PcmFormat {
    unsigned channels = 0;
    unsigned sampleRate = 0;
};

// Receives one frame of interleaved samples; false stops decoding.
using Mp3PcmSink = std::function<bool(const Mp3PcmFormat& format, const BYTE* bytes, std::size_t length)>;

struct Mp3DecodeOutcome {
    std::uint64_t samples = 0;  // per channel, handed to the sink
    Mp3PcmFormat format;        // of the first frame
    bool cut = false;           // stopped at the seconds limit
    bool sinkFailed = false;
    bool stopped = false;  // the stop flag was raised
};

// data[0..size) is the whole file; decoding of the last frame needs
// MAD_BUFFER_GUARD zero bytes after it, which the caller may provide.
Mp3DecodeOutcome DecodeMp3ToPcm16(const BYTE* data, std::size_t size, int secondsLimit, const Mp3PcmSink& sink,
                                  const std::atomic<bool>* stop = nullptr);

// One frame of libmad samples (28 fractional bits) to 16-bit little-endian:
// rounded, clipped to the 16-bit range, multiplied by gain and truncated.
// right null: mono (2 bytes a sample), else left/right interleaved (4
// bytes). Returns the bytes written.
int ScalePcm16(const mad_fixed_t* right, BYTE* out, int count, const mad_fixed_t* left, float gain);
