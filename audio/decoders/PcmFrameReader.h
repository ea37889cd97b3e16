// The reading scheme shared by the WAVE and raw PCM decoders: hands out
// uncompressed frames as 16-bit stereo, forward or backward, from a complete
// stream (one block in memory) or from a live stream fed through the input
// queue. Seeking is exact to the frame.
#pragma once
#include "audio/decoders/WAudioDecoder.h"

#include <cstdint>
#include <vector>

class WBlockQueue;

class PcmFrameReader {
public:
    struct Layout {
        unsigned bits = 16;      // 8, 16 or 32 per sample
        unsigned channels = 2;   // 1 or 2
        bool swapBytes = false;  // 16-bit big-endian source
    };

    // Outcomes of Seek and of switching reverse mode on.
    enum class Refusal { None, DynamicStream, OutOfBounds };

    // A complete stream: the sample data is data[0, size). A dynamic stream
    // reads its frames from the queue (data may be NULL).
    void Open(WBlockQueue* queue, bool dynamic, const std::uint8_t* data, std::uint32_t size, const Layout& layout);
    // A dynamic stream ends after `bytes` more bytes of sample data (a WAVE
    // data chunk's declared size): what follows in the queue (a pad byte,
    // further chunks) is not sound. Without it the stream runs to the end of
    // its input.
    void LimitLive(std::uint64_t bytes) { m_liveLeft = bytes; }
    void Close();

    // One DecodeChunk of the decoder contract (words 9 and 10 are the
    // caller's business).
    int Decode(DecodeRequest& request);
    Refusal Seek(std::uint32_t sample);
    Refusal SetReverse(bool reverse);

    bool Reverse() const { return m_reverse; }
    bool Dynamic() const { return m_dynamic; }
    std::uint32_t FrameSize() const { return m_frameSize; }
    std::uint32_t SeekOrigin() const { return m_seekOrigin; }

private:
    void Convert(const std::uint8_t* src, std::uint32_t frames, void* dst) const;
    int ReadQueued(DecodeRequest& request, std::uint32_t& frames);

    WBlockQueue* m_queue = nullptr;
    bool m_dynamic = false;
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_cursor = 0;  // byte offset of the next forward frame
    Layout m_layout;
    std::uint32_t m_frameSize = 4;
    bool m_reverse = false;
    std::uint32_t m_position = 0;
    std::uint32_t m_seekOrigin = 0;
    std::vector<std::uint8_t> m_staging;           // live frames wider than an output frame
    std::uint64_t m_liveLeft = ~std::uint64_t(0);  // sample bytes a dynamic stream has still to give
};
