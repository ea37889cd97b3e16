// Decoder of AAC in ADTS framing, format id 8, on faad2. Every ADTS header is
// read once at open into the frame table; a header whose frame length is
// shorter than the header itself makes the stream invalid. Low-rate streams
// decode at their own rate (faad2 is told not to assume implicit SBR), and
// the rate reported is the rate faad2 delivers. faad2 gives nothing for the
// first frame it decodes, so the length is one frame less than the frames
// found. ID3 tags are read by the embedded tag reader.
#pragma once
#include "audio/decoders/FramedDecoder.h"
#include "audio/decoders/HeldAudio.h"
#include "audio/tags/WTagReader.h"

#include <neaacdec.h>

class WAACDecoder final : public FramedDecoder, public HeldAudio {
public:
    WAACDecoder();
    ~WAACDecoder() override;

    int Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    // average: bytes over frames decoded since the last seek (the format's
    // bitrate before any); else the bitrate of the frame decoded last.
    std::uint32_t GetBitrate(int average) override;
    // A live stream met a frame beyond the first, which faad2 takes whole
    // and answers with nothing: frames that could give sound, used or not.
    // A complete stream's length already says so.
    bool HeldAudioSinceOpen() const override { return m_liveFramesMet > 1; }

    // Largest ADTS frame (13-bit length).
    static constexpr std::uint32_t kMaxFrame = 8191;

private:
    void ResetCodec(std::uint32_t index) override;
    bool DecodeFrame(std::uint32_t index, std::uint32_t* out) override;
    Refill DecodeLive(bool inputEnded) override;

    bool OpenCodec();
    bool Scan();
    // Decodes one frame of `size` bytes; the frames written to out (up to
    // spf) or -1 on failure.
    long DecodeBytes(const std::uint8_t* frame, std::uint32_t size, std::uint32_t* out);
    void CountBitrate(std::uint32_t bytes);

    NeAACDecHandle m_codec = nullptr;
    const std::uint8_t* m_whole = nullptr;  // the block with its tags, for ReadTags
    std::uint32_t m_wholeSize = 0;
    std::vector<std::uint8_t> m_liveHead;  // a live stream's first block, for its tags
    std::vector<std::uint8_t> m_staging;   // a live frame, copied out of the queue
    unsigned m_profile = 0;
    unsigned m_version = 0;
    unsigned m_rateIndex = 0;
    unsigned m_channelConfig = 0;
    std::uint32_t m_lastBitrate = 0;
    std::uint64_t m_bytesDecoded = 0;
    std::uint64_t m_framesDecoded = 0;
    std::uint64_t m_liveFramesMet = 0;
    char m_description[48] = {};
    WTagReader m_tags;
};
