// One block of interleaved PCM frames travelling through the processing
// chain, with its stream positions. The samples belong to whoever set pData
// and stay valid until that owner's next operation: a receiver that keeps
// samples copies them.
#pragma once
#include <cstdint>

struct ChunkRecord {
    void* pData;                   // first byte of the interleaved frames
    std::uint32_t nFrames;         // frames at pData
    std::uint32_t nStartPos;       // stream position of the first frame
    std::uint32_t nEndPos;         // position after the last frame; below nStartPos in reverse play
    std::uint32_t nBytesPerFrame;  // channels x bytes per sample (the player sets 4)
    std::int32_t fReverse;         // the decoder delivered the frames reversed (no stage reads it)
    std::int32_t nSongIndex;       // the player's gapless song counter (no stage reads it)
};
