/*
 * Implements the queue as a singly linked list of single allocations, each a node followed by its
 * copied samples. Add appends at the tail and keeps the node and frame totals. Pull drains from
 * the head: it consumes whole nodes, then moves the cursor and start position of a node it takes
 * only partly. PopHead frees the head node and lowers the node count but leaves m_frames to its
 * callers.
 */
#include "audio/chain/WChunkQueue.h"

#include <cstdlib>
#include <cstring>

std::uint32_t WChunkQueue::Add(const ChunkRecord* chunk)
{
    if (!chunk)
        return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(chunk->nFrames) * chunk->nBytesPerFrame;
    // Rejects sizes whose node plus payload would wrap size_t in the malloc below.
    if (bytes > SIZE_MAX - sizeof(Node))
        return 0;
    auto* node = static_cast<Node*>(std::malloc(sizeof(Node) + static_cast<size_t>(bytes)));
    if (!node)
        return 0;
    node->header = *chunk;
    // The samples sit right after the node in the same block, so freeing the node frees them too.
    node->cursor = reinterpret_cast<std::uint8_t*>(node + 1);
    node->next = nullptr;
    if (bytes)
        std::memcpy(node->cursor, chunk->pData, static_cast<size_t>(bytes));
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    m_frames += chunk->nFrames;
    return chunk->nFrames;
}

void WChunkQueue::PopHead()
{
    Node* node = m_head;
    m_head = node->next;
    if (!m_head)
        m_tail = nullptr;
    --m_count;
    std::free(node);
}

std::uint32_t WChunkQueue::Pull(ChunkRecord* dst)
{
    if (!dst || m_frames == 0 || dst->nFrames == 0)
        return 0;
    // skip empty nodes at the head so positions come from real frames
    while (m_head && m_head->header.nFrames == 0)
        PopHead();
    if (!m_head)
        return 0;
    auto* out = static_cast<std::uint8_t*>(dst->pData);
    std::uint32_t wanted = dst->nFrames;
    std::uint32_t copied = 0;
    dst->nStartPos = m_head->header.nStartPos;
    dst->nEndPos = m_head->header.nEndPos;

    // Whole nodes shorter than what is still wanted are copied and freed here; a node of exactly
    // the remaining size falls to the partial step below, which then pops it.
    while (m_head && m_head->header.nFrames < wanted) {
        Node* node = m_head;
        std::uint32_t frames = node->header.nFrames;
        size_t bytes = static_cast<size_t>(frames) * node->header.nBytesPerFrame;
        std::memcpy(out, node->cursor, bytes);
        out += bytes;
        wanted -= frames;
        copied += frames;
        m_frames -= frames;
        dst->nEndPos = node->header.nEndPos;
        PopHead();
    }
    if (!m_head)
        return copied;

    Node* node = m_head;
    std::uint32_t have = node->header.nFrames;
    size_t bytes = static_cast<size_t>(wanted) * node->header.nBytesPerFrame;
    std::memcpy(out, node->cursor, bytes);
    copied += wanted;
    m_frames -= wanted;
    std::uint32_t left = have - wanted;
    if (left > 0) {
        std::uint64_t s = node->header.nStartPos;
        std::uint64_t e = node->header.nEndPos;
        // Positions split in proportion to the frames taken, for rising or falling ranges: start
        // 1000, end 2000, 400 frames with 100 taken gives 1000 + 100 x 1000 / 400 = 1250, which
        // ends dst and starts what remains.
        std::uint64_t split = e >= s ? s + wanted * (e - s) / have : s - (s - e) * wanted / have;
        dst->nEndPos = static_cast<std::uint32_t>(split);
        node->header.nStartPos = static_cast<std::uint32_t>(split);
        node->header.nFrames = left;
        node->cursor += bytes;
    } else {
        dst->nEndPos = node->header.nEndPos;
        PopHead();
    }
    return copied;
}

void WChunkQueue::Clear()
{
    while (m_head)
        PopHead();
    m_frames = 0;
}
