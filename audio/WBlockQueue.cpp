/*
 * A doubly linked queue of byte blocks, each either copied into its own malloc'd buffer or
 * referenced in place, as chosen by Reset. Each node keeps the pointer it was pushed with, a read
 * cursor and its count of unread bytes. m_total and m_count hold the sum of those counts and the
 * number of nodes, and Unlink and Clear keep both in step. Read and Skip consume from the front
 * across block boundaries, PeekAt copies without consuming, and Pop removes a whole block from
 * either end.
 */
#include "audio/WBlockQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

WBlockQueue::~WBlockQueue()
{
    Clear();
}

std::uint32_t WBlockQueue::Reset(std::uint32_t copyMode)
{
    Clear();
    // Copy mode 0 means referencing, so the caller must keep each pushed block's bytes alive until
    // it leaves the queue. Any other value copies. Clearing first keeps every node in one mode.
    m_reference = copyMode == 0 ? 1 : 0;
    return 1;
}

WBlockQueue::Node* WBlockQueue::MakeNode(const void* data, std::uint32_t size)
{
    // Null or empty blocks are refused, so every node holds at least one byte, and a push
    // returning 0 was refused or ran out of memory.
    if (!data || size == 0)
        return nullptr;
    auto* node = static_cast<Node*>(std::malloc(sizeof(Node)));
    if (!node)
        return nullptr;
    if (m_reference) {
        node->owned = nullptr;
        node->read = static_cast<const std::uint8_t*>(data);
    } else {
        node->owned = static_cast<std::uint8_t*>(std::malloc(size));
        if (!node->owned) {
            std::free(node);
            return nullptr;
        }
        std::memcpy(node->owned, data, size);
        node->read = node->owned;
    }
    node->pushed = data;
    node->left = size;
    node->previous = node->next = nullptr;
    return node;
}

std::uint32_t WBlockQueue::PushBack(const void* data, std::uint32_t size)
{
    Node* node = MakeNode(data, size);
    if (!node)
        return 0;
    m_total += size;
    ++m_count;
    node->previous = m_tail;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    return size;
}

std::uint32_t WBlockQueue::PushFront(const void* data, std::uint32_t size)
{
    Node* node = MakeNode(data, size);
    if (!node)
        return 0;
    m_total += size;
    ++m_count;
    node->next = m_head;
    if (m_head)
        m_head->previous = node;
    else
        m_tail = node;
    m_head = node;
    return size;
}

void WBlockQueue::Unlink(Node* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        m_head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        m_tail = node->previous;
    // Subtracting the unread count, not the pushed size, keeps m_total equal to the sum of unread
    // bytes after partial reads.
    m_total -= node->left;
    --m_count;
    FreeNode(node);
}

void WBlockQueue::FreeNode(Node* node)
{
    std::free(node->owned);
    std::free(node);
}

std::uint32_t WBlockQueue::Pop(Node* node, void* buffer, std::uint32_t max)
{
    if (!node)
        return 0;
    // Without a buffer Pop only reports the block's unread size and leaves it queued. With one,
    // the whole block leaves even when max is smaller: popping a 100-byte block with max 60 copies
    // 60 and drops 40.
    if (!buffer)
        return node->left;
    std::uint32_t n = std::min(max, node->left);
    if (n)
        std::memcpy(buffer, node->read, n);
    Unlink(node);
    return n;
}

std::uint32_t WBlockQueue::PopFront(void* buffer, std::uint32_t max)
{
    return Pop(m_head, buffer, max);
}

std::uint32_t WBlockQueue::PopBack(void* buffer, std::uint32_t max)
{
    return Pop(m_tail, buffer, max);
}

std::uint32_t WBlockQueue::Peek(const Node* node, void* buffer, std::uint32_t max)
{
    if (!node)
        return 0;
    // Unlike Pop, a max of 0 here only answers the size.
    if (!buffer || max == 0)
        return node->left;
    std::uint32_t n = std::min(max, node->left);
    std::memcpy(buffer, node->read, n);
    return n;
}

std::uint32_t WBlockQueue::PeekFront(void* buffer, std::uint32_t max) const
{
    return Peek(m_head, buffer, max);
}

std::uint32_t WBlockQueue::PeekBack(void* buffer, std::uint32_t max) const
{
    return Peek(m_tail, buffer, max);
}

std::uint32_t WBlockQueue::Read(void* buffer, std::uint32_t n, std::uint32_t* used)
{
    if (m_count == 0 || m_total == 0 || n == 0 || !buffer)
        return 0;
    auto* dst = static_cast<std::uint8_t*>(buffer);
    std::uint32_t copied = 0;
    std::uint32_t usedBlocks = 0;
    while (m_head) {
        Node* head = m_head;
        // With blocks of 30 and 50 and a Read of 40, the first pass copies and unlinks the 30-byte
        // block. The second copies 10 from the next block and leaves 40 in it, so the result is 40
        // with one block used.
        if (head->left >= n) {
            std::memcpy(dst, head->read, n);
            copied += n;
            head->left -= n;
            head->read += n;
            // Decremented here because the head stays linked. Unlink later subtracts only what is
            // left.
            m_total -= n;
            if (head->left == 0) {
                Unlink(head);
                ++usedBlocks;
            }
            break;
        }
        std::uint32_t part = head->left;
        std::memcpy(dst, head->read, part);
        copied += part;
        dst += part;
        n -= part;
        Unlink(head);
        ++usedBlocks;
    }
    // Counts only blocks consumed completely; a partly read head is not included.
    if (used)
        *used = usedBlocks;
    return copied;
}

std::uint32_t WBlockQueue::Skip(std::uint32_t n)
{
    if (!m_head || m_total == 0)
        return 0;
    // A zero-length skip succeeds without touching anything. Running out of bytes returns 0 after
    // everything has already been discarded.
    if (n == 0)
        return 1;
    while (m_head && m_head->left < n) {
        n -= m_head->left;
        Unlink(m_head);
        if (m_total == 0)
            return 0;
    }
    if (!m_head)
        return 0;
    if (n == m_head->left) {
        Unlink(m_head);
    } else {
        m_head->left -= n;
        m_head->read += n;
        m_total -= n;
    }
    return 1;
}

std::uint32_t WBlockQueue::PeekAt(std::uint32_t offset, void* buffer, std::uint32_t n, std::uint32_t* copied) const
{
    // An offset equal to m_total passes this check, copies nothing, sets *copied to 0 and still
    // returns 1.
    if (!buffer || n == 0 || !m_head || m_total == 0 || m_total < offset)
        return 0;
    std::uint32_t got = 0;
    const Node* node = m_head;
    // Whole blocks covered by the offset are passed over. With blocks of 30 and 50, offset 30
    // lands at the start of the second block with offset 0.
    while (node && offset >= node->left) {
        offset -= node->left;
        node = node->next;
    }
    auto* dst = static_cast<std::uint8_t*>(buffer);
    while (node && got < n) {
        std::uint32_t part = std::min(n - got, node->left - offset);
        std::memcpy(dst + got, node->read + offset, part);
        got += part;
        offset = 0;
        node = node->next;
    }
    if (copied)
        *copied = got;
    return 1;
}

std::uint32_t WBlockQueue::Get(const Node* node, const void** data, std::uint32_t* size)
{
    if (!node || !data || !size)
        return 0;
    *data = node->owned ? static_cast<const void*>(node->owned) : node->pushed;
    *size = node->left;
    return 1;
}

std::uint32_t WBlockQueue::GetFront(const void** data, std::uint32_t* size) const
{
    return Get(m_head, data, size);
}

std::uint32_t WBlockQueue::GetBack(const void** data, std::uint32_t* size) const
{
    return Get(m_tail, data, size);
}

std::uint32_t WBlockQueue::IsQueued(const void* pushed) const
{
    // Only the pushed pointer is compared, so in copy mode a block is found by the caller's
    // original address, never by its content.
    for (const Node* node = m_head; node; node = node->next)
        if (node->pushed == pushed)
            return 1;
    return 0;
}

std::uint32_t WBlockQueue::IsQueuedFromBack(const void* pushed) const
{
    for (const Node* node = m_tail; node; node = node->previous)
        if (node->pushed == pushed)
            return 1;
    return 0;
}

std::uint32_t WBlockQueue::Clear()
{
    Node* node = m_head;
    while (node) {
        Node* next = node->next;
        FreeNode(node);
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    m_total = 0;
    return 0;
}

bool GetFrontBytes(const WBlockQueue* queue, const std::uint8_t*& data, std::uint32_t& size)
{
    const void* front = nullptr;
    size = 0;
    // On failure `data` is left unchanged and `size` is 0.
    if (!queue || !queue->GetFront(&front, &size) || !front || size == 0)
        return false;
    data = static_cast<const std::uint8_t*>(front);
    return true;
}
