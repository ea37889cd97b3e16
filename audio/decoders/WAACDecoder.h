// Decoder of AAC in ADTS framing, format id 8, on faad2. Every ADTS header is
// read once at open into the frame table; a header whose frame length is
// shorter than the header itself makes the stream invalid. Low-rate streams
// decode at their own rate (faad2 is told not to assume implicit SBR). faad2
// gives nothing for the first frame it decodes, so the length is one frame
// less than the frames found. ID3 tags are read by the embedded tag reader.
//
// What a stream delivers is learnt from decoding, whole or live alike: the
// first frame that decodes, on a fresh codec, in the configuration of the
// frames that follow it (up to kConfirmFrames, fewer only where the stream
// holds fewer) gives the output rate, the samples of a frame (HE-AAC doubles
// both) and the channels (HE-AACv2 delivers stereo from a mono core). A
// damaged first frame is passed over like any damaged frame.
//
// A frame that fails, or decodes in another configuration than the
// stream's, is damage: silence (whole) or nothing (live). When it changed
// the codec (faad2 turns SBR on for good on any frame that carries SBR data)
// the codec is opened again so that the frames behind it decode as before.
#pragma once
#include "audio/decoders/AacCodec.h"
#include "audio/decoders/FramedDecoder.h"
#include "audio/decoders/HeldAudio.h"
#include "audio/tags/WTagReader.h"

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
    // Frames that settle a configuration: the frame and those behind it.
    static constexpr std::size_t kConfirmFrames = 3;

private:
    void ResetCodec(std::uint32_t index) override;
    bool DecodeFrame(std::uint32_t index, std::uint32_t* out) override;
    Refill DecodeLive(bool inputEnded) override;

    // Opening, step by step; each answers kNone or the error to fail with.
    AacError TakeInput(WBlockQueue* queue);
    AacError FindLiveStart();
    AacError ScanFrames();
    AacError LearnConfig();
    void DescribeStream();

    // Decodes one frame on the running codec into out (spf frames); the
    // frames written, or -1 when it failed or came in another configuration.
    long DecodeRunning(AacFrameBytes frame, std::uint32_t* out);
    // Opens the running codec on m_initBytes.
    bool OpenConfig();
    // faad2's samples as packed stereo frames; the frames written to out
    // (up to spf; null: none).
    long Deliver(const std::int16_t* pcm, const NeAACDecFrameInfo& info, std::uint32_t* out) const;
    void CountBitrate(std::uint32_t bytes);

    AacCodec m_codec;                       // the running configuration's
    AacCodec m_probe;                       // settles configurations
    AacConfig m_config;                     // the running configuration
    std::vector<std::uint8_t> m_initBytes;  // the frame the running codec was opened on
    const std::uint8_t* m_whole = nullptr;  // the block with its tags, for ReadTags
    std::uint32_t m_wholeSize = 0;
    std::vector<std::uint8_t> m_liveHead;  // a live stream's first block, for its tags
    std::vector<std::uint8_t> m_staging;   // live frames, copied out of the queue
    unsigned m_profile = 0;
    unsigned m_version = 0;
    unsigned m_rateIndex = 0;
    std::uint32_t m_lastBitrate = 0;
    std::uint64_t m_bytesDecoded = 0;
    std::uint64_t m_framesDecoded = 0;
    std::uint64_t m_liveFramesMet = 0;
    char m_description[48] = {};
    WTagReader m_tags;
};
