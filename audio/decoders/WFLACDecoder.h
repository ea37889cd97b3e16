// Decoder of FLAC, native (format id 5) or in Ogg (format id 6), on libFLAC's
// stream decoder. 8-, 16- and 24-bit sources in mono or stereo become 16-bit
// stereo (24-bit keeps its top 16 bits). Lengths and seeks are exact to the
// sample; a complete stream whose STREAMINFO leaves the total unstated has it
// read from its frames' numbering at open, and a live one plays to its end
// unmeasured. Tags come from the VORBIS_COMMENT and the first PICTURE block.
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/HeldAudio.h"
#include "audio/decoders/HeldFrames.h"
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
    // A frame was met, used or skipped, or libFLAC reported damage.
    bool HeldAudioSinceOpen() const override { return m_metAudio; }

    // Frames gathered for one step of reverse play.
    static constexpr std::uint32_t kReverseFrames = 11025;

private:
    int Fail(FlacError code);
    Refill DecodeForward(bool inputEnded);
    Refill DecodeBackward();
    bool SeekDecoder(std::uint64_t sample);
    Refill FillToLength();
    FlacError AttachInput(WBlockQueue* queue, const std::uint8_t* data, std::uint32_t size);
    FlacError StartLibrary();
    FlacError ReadMetadata();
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
    HeldFrames m_pcm;
    bool m_writeFailed = false;
    bool m_metAudio = false;
    oggflac::HeaderRepair m_repair;            // a complete Ogg stream's lost header pages
    std::uint32_t m_fixedBlock = 0;            // STREAMINFO's block size when least and largest agree
    FlacError m_infoError = FlacError::kNone;  // why STREAMINFO was refused
    bool m_infoAccepted = false;
    std::uint64_t m_totalSamples = 0;
    // The length was read from the frames' numbering: forward play is cut
    // there or filled with silence up to it.
    bool m_heldToLength = false;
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

    StreamFormat m_format{};
    TagRecord m_tags{};
    DecoderError m_error{DecoderKind::Flac};
    bool m_open = false;
};
