// A FIFO of chunk copies: each node holds the chunk header and a private copy
// of its samples. Pull hands frames out across chunk boundaries and splits a
// chunk's position range in proportion when it takes only part of it.
#pragma once
#include "audio/chain/ChunkRecord.h"

#include <cstdint>

class WChunkQueue {
public:
    WChunkQueue() = default;
    ~WChunkQueue() { Clear(); }
    WChunkQueue(const WChunkQueue&) = delete;
    WChunkQueue& operator=(const WChunkQueue&) = delete;

    // Queues a copy; returns the frames queued (0 also for an empty chunk,
    // which is still queued), 0 with nothing queued for NULL or no memory.
    std::uint32_t Add(const ChunkRecord* chunk);
    // The caller sets dst->pData and dst->nFrames (frames wanted); returns the
    // frames copied and sets dst->nStartPos / nEndPos.
    std::uint32_t Pull(ChunkRecord* dst);
    void Clear();

    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetFrames() const { return m_frames; }

private:
    struct Node {
        ChunkRecord header;
        std::uint8_t* cursor;
        Node* next;
    };

    void PopHead();

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_frames = 0;
};
