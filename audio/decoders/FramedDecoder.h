// The part that the AAC and AC-3 decoders share: a table of the stream's
// frames found at open, each of which decodes to a fixed number of samples,
// and the mapping from output samples to frames for exact seeking and
// reverse play.
//
// Output frame k (samples k*spf to (k+1)*spf - 1) is what source frame
// k + lag decodes to, after source frame k + lag - 1 has been decoded and
// dropped to fill the codec's overlap (faad2 gives nothing for the first
// frame it sees, so its lag is 1; liba52's is 0). A source frame that fails
// to decode gives spf samples of silence, so a stream always delivers exactly
// the length it reports. Live streams are decoded by the subclass straight
// from the input queue (peek, decode, skip: nothing is pushed back).
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/HeldFrames.h"
#include "audio/decoders/WAudioDecoder.h"

#include <cstdint>
#include <vector>

class FramedDecoder : public WAudioDecoder {
public:
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    int SetReverse(int reverse) override;
    StreamFormat* GetFormat() override { return &m_format; }
    const char16_t* GetErrorText() override { return m_error.Text(); }
    void Destroy() override { delete this; }

    // Output frames decoded per refill of a complete stream.
    static constexpr std::uint32_t kFramesPerRefill = 10;

protected:
    // The codes of the decoder's own table for the refusals made here.
    struct Codes {
        template <class Code>
        constexpr Codes(Code live, Code range, Code reverse)
            : seekLive(static_cast<unsigned>(live)),
              seekRange(static_cast<unsigned>(range)),
              reverseLive(static_cast<unsigned>(reverse))
        {
        }
        unsigned seekLive;
        unsigned seekRange;
        unsigned reverseLive;
    };
    struct Frame {
        std::uint32_t offset;
        std::uint32_t size;
    };

    FramedDecoder(DecoderKind kind, Codes codes, std::uint32_t lag) : m_error(kind), m_codes(codes), m_lag(lag) {}

    enum class FrameResult {
        kDecoded,
        kDamaged,     // plays as silence
        kUnplayable,  // the stream cannot be played on from here (the error is set)
    };

    // Prepares the codec for decoding from source frame `index` on.
    virtual void ResetCodec(std::uint32_t index) = 0;
    // Decodes source frame `index` into spf stereo frames at `out` (NULL:
    // decode and drop).
    virtual FrameResult DecodeFrame(std::uint32_t index, std::uint32_t* out) = 0;
    // A live stream: decodes the next whole frame found in the queue into
    // m_pcm (End, NeedData, Ok).
    virtual Refill DecodeLive(bool inputEnded) = 0;

    template <class Code>
    int Fail(Code code)
    {
        m_error.Set(code);
        return 0;
    }
    std::uint32_t OutputFrames() const
    {
        return m_frames.size() > m_lag ? static_cast<std::uint32_t>(m_frames.size() - m_lag) : 0;
    }
    // Makes sample `sample` the next one decoded forward.
    void StartAt(std::uint64_t sample);
    void ResetPlayState();

    // a complete stream
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::vector<Frame> m_frames;
    std::uint32_t m_samplesPerFrame = 0;

    WBlockQueue* m_queue = nullptr;
    bool m_dynamic = false;
    HeldFrames m_pcm;
    StreamFormat m_format{};
    DecoderError m_error;
    bool m_open = false;
    bool m_reverse = false;
    std::uint32_t m_position = 0;

private:
    Refill Forward();
    Refill Backward();

    const Codes m_codes;
    const std::uint32_t m_lag;
    std::uint32_t m_nextSource = 0;     // next source frame decoded forward
    std::uint64_t m_skip = 0;           // samples still to drop
    std::uint64_t m_reverseCursor = 0;  // sample reverse play has reached
};
