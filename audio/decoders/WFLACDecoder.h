// Decoder of FLAC, native (format id 5) or in Ogg (format id 6), on libFLAC's
// stream decoder. 8-, 16- and 24-bit sources in mono or stereo become 16-bit
// stereo (24-bit keeps its top 16 bits). Lengths and seeks are exact to the
// sample; a complete stream whose STREAMINFO leaves the total unstated has it
// estimated from its frames' numbering at open and settled by the decode's
// end, and a live one plays to its end unmeasured. Tags come from the VORBIS_COMMENT and the first PICTURE block.
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/HeldAudio.h"
#include "audio/decoders/HeldFrames.h"
#include "audio/decoders/LiveRewind.h"
#include "audio/decoders/OggFlacPages.h"
#include "audio/decoders/StreamInput.h"
#include "audio/decoders/WAudioDecoder.h"

#include <FLAC/stream_decoder.h>

#include <vector>

class WFLACDecoder final : public WAudioDecoder, public HeldAudio {
public:
    explicit WFLACDecoder(bool ogg);
    ~WFLACDecoder() override;

    int Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    // The stream's size over its duration in whole seconds, 0 below a second
    // or when the length is not stated; the flag is not looked at.
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;
    // A frame was met, used or skipped, libFLAC reported damage, or a
    // complete stream holds bytes past its headers.
    bool HeldAudioSinceOpen() const override { return m_metAudio || m_bytesPastHeaders; }

    // Frames gathered for one step of reverse play.
    static constexpr std::uint32_t kReverseFrames = 11025;

private:
    int Fail(FlacError code);
    Refill DecodeForward(bool inputEnded);
    Refill Stop(FlacError code);
    bool FillGapAfterRewind(const FLAC__FrameHeader& next);
    Refill UndoShortStep();
    bool RestartLive();
    std::uint64_t LivePending() const;
    Refill DecodeBackward();
    bool SeekDecoder(std::uint64_t sample);
    bool Rewind();
    bool LearnFirstSample();
    void SettleLength();
    void BoundSeeks();
    std::size_t ScanWindow() const;
    FlacError AttachInput(WBlockQueue* queue, const std::uint8_t* data, std::uint32_t size);
    FlacError StartLibrary();
    FlacError ReadMetadata();
    void Measure();
    void MeasureFromFrames();

    static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* client);
    static FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client);
    static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client);
    static FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* client);
    static FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* client);
    static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* client);
    static void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client);
    static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

    const bool m_ogg;
    FLAC__StreamDecoder* m_decoder = nullptr;
    bool m_decoderInitialised = false;
    StreamInput m_input;
    const std::uint8_t* m_head = nullptr;  // the first block, for the tags
    std::uint32_t m_headSize = 0;
    std::vector<std::uint8_t> m_liveHead;  // a live stream's first block, kept for its tags
    // A live native stream: what libFLAC read since the last frame, read
    // again when a step ran short of queued bytes.
    LiveRewind m_rewind;
    bool m_rewindable = false;
    FlacError m_stopped = FlacError::kNone;  // forward decoding failed for good
    // The last frame libFLAC wrote, as it keeps it to fill a gap in the
    // numbering with silence; a flush forgets it, so after a rewind the gap
    // before the next frame is filled here.
    struct WrittenFrame {
        bool set = false;
        std::uint64_t sample = 0;
        std::uint32_t blockSize = 0, rate = 0, channels = 0, bits = 0;
    };
    WrittenFrame m_lastWritten;
    WrittenFrame m_lastWrittenAtStep;
    bool m_fillAfterRewind = false;
    bool m_restartPending = false;  // decode again from the start once more is queued
    std::uint64_t m_skip = 0;       // samples decoded again after a restart, not handed out twice
    HeldFrames m_pcm;
    bool m_writeFailed = false;
    bool m_metAudio = false;
    oggflac::HeaderRepair m_repair;            // a complete Ogg stream's lost header pages
    std::uint32_t m_fixedBlock = 0;            // STREAMINFO's block size when least and largest agree
    FlacError m_infoError = FlacError::kNone;  // why STREAMINFO was refused
    bool m_infoAccepted = false;
    std::uint64_t m_totalSamples = 0;
    // The length is unstated: an estimate from the frames' numbering, or 0
    // when none could be made. Play is not held to it; forward decoding that
    // reaches the end makes the length what was decoded.
    bool m_lengthEstimated = false;
    // An unstated total counts from the first frame libFLAC decodes, whose
    // number may not be 0 (a stream cut at its start, damage); libFLAC seeks
    // by the frames' numbers.
    bool m_unstated = false;
    bool m_firstSampleKnown = false;
    std::uint64_t m_firstSample = 0;
    // Where the frames end in the bytes of a complete stream (0: the end of
    // the bytes), so that libFLAC's seeks search no bytes behind them.
    std::uint64_t m_audioEnd = 0;
    bool m_audioEndLooked = false;
    std::uint32_t m_largestFrame = 0;  // STREAMINFO's largest frame, or the largest a block can make
    bool m_bytesPastHeaders = false;
    std::uint64_t m_decodeAt = 0;         // the sample forward decoding reaches next
    bool m_framesSinceSeek = false;       // a frame was decoded since the start or the last seek
    std::uint32_t m_liveThreshold = 0;    // bytes queued before a live frame is decoded
    std::uint64_t m_liveMetadataEnd = 0;  // a live native stream's first frame
    bool m_readingLiveMetadata = false;
    std::uint32_t m_position = 0;
    std::uint32_t m_reverseCursor = 0;
    bool m_reverse = false;
    bool m_dynamic = false;
    std::uint32_t m_bitrate = 0;
    bool m_measurePending = false;  // the length and bitrate are not yet worked out

    StreamFormat m_format{};
    TagRecord m_tags{};
    DecoderError m_error{DecoderKind::Flac};
    bool m_open = false;
};
