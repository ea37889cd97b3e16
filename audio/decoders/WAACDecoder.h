// Decoder of AAC in ADTS framing, format id 8, on faad2. Every ADTS header is
// read once at open into the frame table; a header whose frame length is
// shorter than the header itself makes the stream invalid. Low-rate streams
// decode at their own rate (faad2 is told not to assume implicit SBR), and
// the rate reported is the rate faad2 delivers. faad2 gives nothing for the
// first frame it decodes, so the length is one frame less than the frames
// found. ID3 tags are read by the embedded tag reader.
//
// faad2 turns SBR on for good as soon as any frame carries SBR data, even a
// damaged frame that then fails, and from there on decodes every frame at
// twice the rate and length. Its own output buffer keeps the size of the
// first frame it decoded, so it would write such a frame past its end: faad2
// decodes into a buffer of ours that holds the largest frame it can give
// (it refuses, without writing, a frame that needs more). A frame decoded in
// another configuration than the codec's first (rate, SBR) is damage: it is
// refused like any frame that fails, and the codec is opened again so that
// the frames behind it decode as before.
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

    // Opens and configures a fresh codec and, once m_initBytes holds the
    // stream's first frame, initialises it from that frame's header (the
    // rate and channels it gives).
    bool OpenCodec(unsigned long* rate = nullptr, unsigned char* channels = nullptr);
    // faad2's decode of one frame into m_decoded; null when it failed or
    // came in another configuration than the codec's first frame (which
    // opens the codec again).
    const std::int16_t* Decode(const std::uint8_t* frame, std::uint32_t size, NeAACDecFrameInfo& info);
    bool Scan();
    // Decodes one frame of `size` bytes; the frames written to out (up to
    // spf) or -1 on failure.
    long DecodeBytes(const std::uint8_t* frame, std::uint32_t size, std::uint32_t* out);
    void CountBitrate(std::uint32_t bytes);

    // faad2 decodes at most 64 channels of 1024 samples, twice that with SBR.
    static constexpr std::size_t kMaxDecodedSamples = 64 * 2048;

    NeAACDecHandle m_codec = nullptr;
    // The configuration of the first frame the codec decoded since it was
    // opened (none yet while not settled).
    bool m_codecSettled = false;
    unsigned long m_codecRate = 0;
    unsigned char m_codecSbr = 0;
    std::vector<std::uint8_t> m_initBytes;  // the stream's first frame, from its header on
    std::vector<std::int16_t> m_decoded;    // faad2's output, kMaxDecodedSamples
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
