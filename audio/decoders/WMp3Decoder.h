// Decoder of MPEG-1, 2 and 2.5 audio, layers I to III, format id 1, on
// libmad. Finds the first real frame, reads the Xing/Info, LAME and VBRI
// headers for the exact length and gapless trimming (encoder delay and end
// padding removed), keeps a frame index of byte offsets for frame-exact
// seeking and reverse play, and rounds libmad's output to 16 bits.
//
// Positions are output samples: sample 0 is the first sample of the music,
// after the tag frame, the encoder delay and libmad's 529-sample delay.
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/MadFrameSource.h"
#include "audio/decoders/Mp3FrameIndex.h"
#include "audio/decoders/Mp3Rounding.h"
#include "audio/decoders/Mp3TagFrame.h"
#include "audio/decoders/WAudioDecoder.h"
#include "audio/tags/WTagReader.h"

#include <mad.h>

#include <cstdint>
#include <vector>

class WMp3Decoder final : public WAudioDecoder {
public:
    WMp3Decoder();
    ~WMp3Decoder() override;

    // (scan, index, 0, 0): scan counts every frame at open (exact length,
    // full index); index keeps a frame index for exact seeking.
    int Initialize(std::uintptr_t scan, std::uintptr_t index, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    // kind 1: ID3v1, kind 2: ID3v2.
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;

    // Libmad's decoding delay, in samples.
    static constexpr std::uint32_t kDecoderDelay = 529;

private:
    enum class Fill { Ok, End, Failed, NeedData };

    // What the frame count of an opening rests on.
    struct FrameCount {
        std::uint64_t frames = 0;
        bool vbr = false;
        std::uint32_t bitrate = 0;
        bool tagCoversAll = true;  // no frames beyond the tag's count
        bool estimated = false;    // from the size and the first frame's bitrate
    };

    static std::uint32_t Clamp32(std::uint64_t v)
    {
        return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    }
    int Fail(Mp3Error code);
    bool OutOfMemory() const;
    bool Open();
    bool SearchStart(std::uint32_t& start) const;
    bool FindFirstFrame(mad_header& first);
    void ReadTagFrame(const mad_header& first);
    std::uint64_t TagFrameCount(const mad_header& first) const;
    bool CountFrames(const mad_header& first, std::uint64_t tagCount, FrameCount& out);
    void Describe(const mad_header& first, const FrameCount& count);
    bool QuickVbrCheck(const mad_header& first, bool& vbr);
    bool FramesGoOnPast(std::uint64_t bytes);
    void StartAt(std::uint32_t indexEntry, std::uint32_t discard, std::uint64_t skip);
    void StartAtOffset(std::uint64_t offset, std::uint32_t frameNumber, std::uint64_t skip);
    bool SeekTo(std::uint32_t sample);
    bool WalkToFrameOf(std::uint32_t sample);
    void LearnLength();
    bool IsJunkBehindTheCount() const;
    Fill DecodeFrames(std::uint32_t maxFrames, std::uint64_t maxSamples);
    Fill Refill();
    Fill RefillReverse();
    bool Reserve(std::size_t frames);
    void ClearPcm();

    int DecodeLive(DecodeRequest& request, std::uint32_t want);

    // stream
    const std::uint8_t* m_data = nullptr;  // the input block (live: a copy of the first)
    std::uint32_t m_dataSize = 0;          // after an ID3v1 tag was cut off
    std::uint32_t m_fullSize = 0;          // the whole block, for tags
    std::uint32_t m_first = 0;             // offset of the first frame
    std::uint32_t m_size = 0;              // bytes from the first frame to the end
    std::uint32_t m_firstFrameSize = 0;
    unsigned long m_freeRate = 0;
    WBlockQueue* m_queue = nullptr;
    bool m_dynamic = false;
    std::vector<std::uint8_t> m_liveHead;  // a live stream's first block, kept for its tags
    bool m_scanFlag = false;
    bool m_indexFlag = false;

    // shape of the stream
    std::uint32_t m_samplesPerFrame = 1152;
    std::uint32_t m_tagSamples = 0;
    std::uint32_t m_delay = 0;
    std::uint32_t m_padding = 0;
    std::uint32_t m_keepBack = 0;  // output samples at the end that are padding
    // Decoded samples before the first one handed out: the tag frame, and
    // with gapless information the encoder delay and libmad's own delay.
    std::uint32_t m_lead = 0;
    // Frames the stream's tag counts (its own frame included), 0 without a
    // count. Once a frame beyond it is decoded the padding is not kept back:
    // the tag counted only a first part.
    std::uint64_t m_tagFrameCount = 0;
    std::uint64_t m_frames = 0;
    // The length, and where each frame lies, estimated from the size and the
    // first frame's bitrate: a seek walks the headers to its frame.
    bool m_lengthEstimated = false;
    Mp3TagFrame m_tagFrame;
    bool m_tocUsable = false;

    Mp3FrameIndex m_index;

    // decoding
    MadFrameSource m_source;
    mad_frame m_frame{};
    mad_synth m_synth{};
    Mp3Rounding m_rounding;
    std::uint32_t m_frameNumber = 0;  // of the next frame libmad decodes
    bool m_frameNumberExact = true;   // false after a seek by byte offset
    std::uint32_t m_discard = 0;      // whole frames still to drop
    std::uint64_t m_startSkip = 0;    // samples still to drop
    bool m_sourceEnded = false;
    std::vector<std::uint32_t> m_pcm;  // 16-bit stereo frames
    std::size_t m_pcmRead = 0;
    std::size_t m_pcmCount = 0;
    std::uint32_t m_position = 0;       // output position handed out next
    std::uint64_t m_reverseCursor = 0;  // output position reverse decoding has reached
    bool m_reverse = false;
    std::uint32_t m_lastBitrate = 0;

    StreamFormat m_format{};
    char m_description[64] = {};
    WTagReader m_tags;
    DecoderError m_error{DecoderKind::Mp3};
    bool m_open = false;
};
