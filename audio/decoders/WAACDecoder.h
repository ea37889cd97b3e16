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
// A frame that fails, or decodes in another configuration than the running
// one, is either damage or the start of a new configuration (two encodes
// joined): it starts one when it and the frames that follow it decode, on a
// fresh codec, in one configuration (at least two of them). A new
// configuration is played on a codec opened on it, in the stream's format:
// mono and stereo mapped to the channels reported, another rate whose frames
// last as long (HE-AAC behind LC at half its rate, or the reverse) converted
// by FrameRateConverter. Frames that last another time than the stream's
// cannot keep the frame table's timing: the stream ends there with an
// error. A new codec gives nothing for its first frame: that frame's place
// plays as silence (the second encode's priming). Damage gives silence
// (whole) or nothing (live), and when it changed the codec (faad2 turns SBR
// on for good on any frame that carries SBR data) the codec is opened again
// on the running configuration so that the frames behind it decode as
// before.
#pragma once
#include "audio/decoders/AacCodec.h"
#include "audio/decoders/FrameRateConverter.h"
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
    // A configuration met in a complete stream, from its first frame on.
    struct Segment {
        std::uint32_t first;  // frame index
        AacConfig config;
        std::uint32_t initFrame;  // frame index the codec is opened on
        bool playable;
    };
    enum class Verdict { kDamaged, kRestarted, kUnplayable };

    void ResetCodec(std::uint32_t index) override;
    FrameResult DecodeFrame(std::uint32_t index, std::uint32_t* out) override;
    Refill DecodeLive(bool inputEnded) override;

    // Opening, step by step; each answers kNone or the error to fail with.
    AacError TakeInput(WBlockQueue* queue);
    AacError FindLiveStart();
    AacError ScanFrames();
    AacError LearnConfig();
    void DescribeStream();

    // Whether a header of another rate than the stream's starts a frame: the
    // bytes behind its frame begin a header of its rate, or end the stream.
    // `next` holds the bytes behind the frame (`got` of them).
    static bool Chained(const std::uint8_t* header, const std::uint8_t* next, std::uint32_t got);
    // The frames of a complete stream from `index` on that settle a
    // configuration.
    std::vector<AacFrameBytes> RunAt(std::uint32_t index) const;
    // Decodes one frame on the running codec into out (spf frames); the
    // frames written, or -1 when it failed or came in another configuration.
    long DecodeRunning(AacFrameBytes frame, std::uint32_t* out);
    // Damage or a new configuration, for a frame DecodeRunning refused;
    // `run` is that frame and those behind it.
    Verdict Resolve(const std::vector<AacFrameBytes>& run);
    bool Playable(const AacConfig& config) const;
    // Opens the running codec on `frame` (kept as m_initBytes) for `config`.
    bool OpenConfig(AacFrameBytes frame, const AacConfig& config);
    // Opens m_converter when the running configuration's rate is not the
    // stream's (closes it otherwise).
    bool OpenConverter();
    // OpenConfig, and decodes the frame to fill the new codec's overlap.
    bool StartConfig(AacFrameBytes frame, const AacConfig& config);
    // faad2's samples as packed stereo frames in the stream's channels and
    // rate; the frames written to out (up to spf; null: none).
    long Deliver(const std::int16_t* pcm, const NeAACDecFrameInfo& info, std::uint32_t* out);
    // A live stream: the frame at the queue's front and those behind it,
    // peeked into m_staging; false when the queue holds too little yet.
    bool PeekRun(std::uint32_t length, bool inputEnded, std::vector<AacFrameBytes>& run);
    void CountBitrate(std::uint32_t bytes);

    AacCodec m_codec;                         // the running configuration's
    AacCodec m_probe;                         // settles configurations
    AacConfig m_config;                       // the running configuration
    FrameRateConverter m_converter;           // open while it delivers at another rate than the stream's
    std::vector<std::uint32_t> m_converting;  // its input, 2048 frames
    bool m_spoiled = false;                   // the running codec decoded a frame in another configuration
    std::vector<std::uint8_t> m_initBytes;    // the frame the running codec was opened on
    std::vector<Segment> m_segments;          // a complete stream's, by first frame
    std::size_t m_segment = 0;                // the running one
    bool m_unplayable = false;                // a live stream met a configuration it cannot play
    bool m_resolving = false;                 // a live frame was refused and waits for the frames behind it
    const std::uint8_t* m_whole = nullptr;    // the block with its tags, for ReadTags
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
