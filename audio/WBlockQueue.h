// The engine's queue of byte blocks: a doubly linked list that either copies
// each pushed block (copy mode) or only refers to the caller's memory
// (reference mode; the caller keeps the memory alive while it is queued).
// Whole-block and byte-granular reading. No lock: sharers serialise calls.
#pragma once
#include <cstdint>

class WBlockQueue {
public:
    WBlockQueue() = default;
    ~WBlockQueue();
    WBlockQueue(const WBlockQueue&) = delete;
    WBlockQueue& operator=(const WBlockQueue&) = delete;

    // Clears, then selects reference mode for flag 0 and copy mode otherwise.
    std::uint32_t Reset(std::uint32_t copyMode);

    // Append / insert a block; returns size, or 0 (nothing queued) for NULL
    // data, size 0 or exhausted memory.
    std::uint32_t PushBack(const void* data, std::uint32_t size);
    std::uint32_t PushFront(const void* data, std::uint32_t size);

    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetSize() const { return m_total; }

    // Remove the end block, copying at most max of its unread bytes (the rest
    // is dropped with it). A NULL buffer only reports the block's unread size.
    std::uint32_t PopFront(void* buffer, std::uint32_t max);
    std::uint32_t PopBack(void* buffer, std::uint32_t max);

    // Copy min(max, unread) bytes of the end block without removing anything;
    // a NULL buffer or max 0 reports the unread size.
    std::uint32_t PeekFront(void* buffer, std::uint32_t max) const;
    std::uint32_t PeekBack(void* buffer, std::uint32_t max) const;

    // Copies and consumes up to n bytes across blocks; *used (optional)
    // receives the number of blocks used up and removed.
    std::uint32_t Read(void* buffer, std::uint32_t n, std::uint32_t* used = nullptr);

    // Drops n bytes from the front; 0 when the queue is empty or held fewer
    // than n bytes (then everything is dropped).
    std::uint32_t Skip(std::uint32_t n);

    // Copies up to n bytes starting offset bytes after the front read
    // position, without consuming; *copied receives the count.
    std::uint32_t PeekAt(std::uint32_t offset, void* buffer, std::uint32_t n, std::uint32_t* copied) const;

    // The end block's start (the pushed pointer in reference mode, the copy in
    // copy mode) and its unread size.
    std::uint32_t GetFront(const void** data, std::uint32_t* size) const;
    std::uint32_t GetBack(const void** data, std::uint32_t* size) const;

    // Whether a block pushed with this pointer is still queued.
    std::uint32_t IsQueued(const void* pushed) const;
    std::uint32_t IsQueuedFromBack(const void* pushed) const;

    // Frees every block; the mode stays. Returns 0.
    std::uint32_t Clear();

    bool IsReferenceMode() const { return m_reference != 0; }

private:
    struct Node {
        std::uint8_t* owned;
        const std::uint8_t* read;
        const void* pushed;
        std::uint32_t left;
        Node* previous;
        Node* next;
    };

    Node* MakeNode(const void* data, std::uint32_t size);
    void Unlink(Node* node);
    static void FreeNode(Node* node);
    std::uint32_t Pop(Node* node, void* buffer, std::uint32_t max);
    static std::uint32_t Peek(const Node* node, void* buffer, std::uint32_t max);
    static std::uint32_t Get(const Node* node, const void** data, std::uint32_t* size);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_total = 0;
    std::uint32_t m_reference = 0;
};

// A decoder's first look at its input: the front block of a queue as bytes.
// False when the queue is NULL or holds no non-empty front block.
bool GetFrontBytes(const WBlockQueue* queue, const std::uint8_t*& data, std::uint32_t& size);
