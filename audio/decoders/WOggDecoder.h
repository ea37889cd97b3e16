// Decoder of Ogg Vorbis, format id 2, on vorbisfile. Plays the first logical
// stream of a file (a chained file ends with it); lengths and seeks are exact
// to the sample. Streams of more than two channels are refused rather than
// read as something they are not. Vorbis comments and pictures (base64
// COVERART and METADATA_BLOCK_PICTURE) become the tag record.
#pragma once
#include "audio/decoders/DecoderError.h"
#include "audio/decoders/HeldAudio.h"
#include "audio/decoders/HeldFrames.h"
#include "audio/decoders/StreamInput.h"
#include "audio/decoders/WAudioDecoder.h"

#include <vorbis/vorbisfile.h>

class WOggDecoder final : public WAudioDecoder, public HeldAudio {
public:
    WOggDecoder();
    ~WOggDecoder() override;

    int Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    // average: the nominal bitrate taken at open; else the bitrate of the data
    // decoded since the last query (the last known one when vorbisfile has
    // nothing new to tell).
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;
    // vorbisfile reported a hole: pages of the stream were there and could
    // not be used.
    bool HeldAudioSinceOpen() const override { return m_holeMet; }

    // Frames decoded in one block.
    static constexpr std::uint32_t kBlockFrames = 4410;

private:
    int Fail(OggError code);
    Refill DecodeBlock();

    StreamInput m_input;
    OggVorbis_File m_file{};
    bool m_fileOpen = false;
    HeldFrames m_pcm;
    std::uint32_t m_sourceFrameSize = 4;
    std::uint32_t m_position = 0;
    std::uint32_t m_reverseCursor = 0;
    bool m_reverse = false;
    bool m_dynamic = false;
    std::uint32_t m_instantBitrate = 0;
    int m_link = -1;  // the logical stream played: the one the first read reports
    bool m_holeMet = false;
    // The position counts the frames played since the start (no seek since).
    bool m_countedFromStart = true;

    StreamFormat m_format{};
    TagRecord m_tags{};
    DecoderError m_error{DecoderKind::Ogg};
    bool m_open = false;
};
