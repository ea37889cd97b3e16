/*
 * Decodes an MP3 held in memory with libmad's synchronous decoder. DecodeMp3ToPcm16 fills one
 * DecodeRun, which the three callbacks share through libmad's user pointer. OnInput hands the
 * whole buffer over once. OnOutput checks the stop flag and the frame format, converts each frame
 * with ScalePcm16 into a reused byte buffer, passes it to the sink and counts samples against the
 * seconds limit. OnError lets the decoder go past bad frames.
 */
#include "app/card/Mp3Pcm16Decode.h"

#include <vector>

namespace {

// State for one decode; it lives on DecodeMp3ToPcm16's stack for the whole synchronous run, so the
// callbacks never outlive it.
struct DecodeRun {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    bool handedOver = false;
    int secondsLimit = 0;
    const Mp3PcmSink* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;
    // Resized per frame and reused, so frames of equal length need no new allocation.
    std::vector<BYTE> frameBytes;
    Mp3DecodeOutcome outcome;
};

bool StopRequested(const DecodeRun& run)
{
    return run.stop && run.stop->load(std::memory_order_relaxed);
}

mad_flow OnInput(void* user, mad_stream* stream)
{
    auto& run = *static_cast<DecodeRun*>(user);
    // The whole file goes over at once; the second call ends the stream.
    if (run.handedOver || run.size == 0 || StopRequested(run))
        return MAD_FLOW_STOP;
    // mad_stream_buffer only points libmad at the caller's bytes, so data must stay valid until
    // DecodeMp3ToPcm16 returns.
    mad_stream_buffer(stream, run.data, static_cast<unsigned long>(run.size));
    run.handedOver = true;
    return MAD_FLOW_CONTINUE;
}

mad_flow OnError(void*, mad_stream*, mad_frame*)
{
    return MAD_FLOW_CONTINUE;
}

mad_flow OnOutput(void* user, const mad_header*, mad_pcm* pcm)
{
    auto& run = *static_cast<DecodeRun*>(user);
    Mp3DecodeOutcome& out = run.outcome;
    if (StopRequested(run)) {
        out.stopped = true;
        return MAD_FLOW_STOP;
    }
    const Mp3PcmFormat format{pcm->channels, pcm->samplerate};
    if (format.sampleRate == 0 || format.channels < 1 || format.channels > 2)
        return MAD_FLOW_CONTINUE;
    // The outcome starts with rate 0, so the first accepted frame fixes the format that later
    // frames are compared against.
    if (out.samples == 0 && out.format.sampleRate == 0)
        out.format = format;
    else if (format.sampleRate != out.format.sampleRate || format.channels != out.format.channels)
        return MAD_FLOW_STOP;  // a stream that changes format midway ends there

    const int count = pcm->length;
    run.frameBytes.resize(static_cast<std::size_t>(count) * format.channels * 2);
    // Channel 1 goes in as the right channel; null for mono makes each sample 2 bytes. Gain 1
    // leaves the rounded values unscaled.
    const int bytes = ScalePcm16(format.channels == 1 ? nullptr : pcm->samples[1], run.frameBytes.data(), count,
                                 pcm->samples[0], 1.0f);
    if (!(*run.sink)(format, run.frameBytes.data(), static_cast<std::size_t>(bytes))) {
        out.sinkFailed = true;
        return MAD_FLOW_STOP;
    }
    out.samples += static_cast<std::uint64_t>(count);
    const float seconds = static_cast<float>(out.samples) / static_cast<float>(format.sampleRate);
    // Whole seconds decide. With 1152-sample frames at 44100 Hz and a limit of 15, frame 574 ends
    // at 661248 samples (14.99 s) and decoding goes on; frame 575 reaches 662400 (15.02 s) and
    // decoding stops after the sink has it. A limit of 0 or less stops after the first frame.
    if (static_cast<long long>(seconds) >= run.secondsLimit) {
        out.cut = true;
        return MAD_FLOW_STOP;
    }
    return MAD_FLOW_CONTINUE;
}

}  // namespace

Mp3DecodeOutcome DecodeMp3ToPcm16(const BYTE* data, std::size_t size, int secondsLimit, const Mp3PcmSink& sink,
                                  const std::atomic<bool>* stop)
{
    DecodeRun run;
    run.data = data;
    // A null pointer counts as empty, so OnInput stops at once and the outcome stays zero.
    run.size = data ? size : 0;
    run.secondsLimit = secondsLimit;
    run.sink = &sink;
    run.stop = stop;
    mad_decoder decoder;
    mad_decoder_init(&decoder, &run, OnInput, nullptr, nullptr, OnOutput, OnError, nullptr);
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
    // A flag raised after the last frame was output, or seen only by OnInput, is still reported
    // here.
    if (StopRequested(run))
        run.outcome.stopped = true;
    return run.outcome;
}

int ScalePcm16(const mad_fixed_t* right, BYTE* out, int count, const mad_fixed_t* left, float gain)
{
    auto scale = [gain](mad_fixed_t sample) -> std::uint16_t {
        // Adding 1 << 12 is half a step of the later 13-bit shift, so the value rounds. The clip
        // bounds the shifted result to -32768..32767; for example, MAD_F_ONE / 2 becomes 16384.
        long s = static_cast<long>(sample) + (1L << (MAD_F_FRACBITS - 16));
        if (s >= MAD_F_ONE)
            s = MAD_F_ONE - 1;
        else if (s < -MAD_F_ONE)
            s = -MAD_F_ONE;
        s >>= (MAD_F_FRACBITS + 1 - 16);
        const int v = static_cast<int>(static_cast<float>(s) * gain);
        // A negative v keeps its two's-complement 16-bit pattern, so the bytes below carry it as
        // signed little-endian.
        return static_cast<std::uint16_t>(v);
    };
    BYTE* p = out;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t l = scale(left[i]);
        *p++ = static_cast<BYTE>(l & 0xFF);
        *p++ = static_cast<BYTE>(l >> 8);
        if (right) {
            const std::uint16_t r = scale(right[i]);
            *p++ = static_cast<BYTE>(r & 0xFF);
            *p++ = static_cast<BYTE>(r >> 8);
        }
    }
    return static_cast<int>(p - out);
}
