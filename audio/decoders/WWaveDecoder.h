// Decoder of RIFF WAVE streams with PCM data (8, 16 or 32 bits, mono or
// stereo; the plain PCM tag or the extensible one with the PCM sub-format),
// format id 3; also reads the text fields of the LIST/INFO chunk.
// The built-in effects of the pad are WAVE blocks opened through it.
#pragma once
#include "audio/decoders/PcmStreamDecoder.h"

#include <vector>

class WWaveDecoder final : public PcmStreamDecoder {
public:
    WWaveDecoder();
    ~WWaveDecoder() override;

    int Initialize(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    // Title from INAM (or a DISP text), artist IART, comment ICMT, genre IGNR,
    // year ICRD, track ISBJ; the kind is ignored.
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    // Also reports the seek origin and the reverse flag of the chunk.
    int DecodeChunk(DecodeRequest* request) override;

private:
    WBlockQueue* m_queue = nullptr;
    const std::uint8_t* m_stream = nullptr;
    std::uint32_t m_streamSize = 0;
    std::vector<std::uint8_t> m_liveHead;  // a live stream's first block, kept for its tags
    char m_description[64] = {};
    TagRecord m_tags{};
};
