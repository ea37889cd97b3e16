/*
 * Tests a queue of byte blocks: pushes at either end, reads that cross block boundaries, pops that
 * throw away the rest of a block, and skips and peeks by byte offset. It also covers looking a
 * block up by the pointer it was pushed with. Reset picks between copying the pushed bytes (1) and
 * keeping the caller's pointer (0), and the tests that differ run in both modes. ReadAll drains
 * whatever remains, so each case can compare the exact leftover bytes.
 */
#include "audio/WBlockQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The string is sized from GetSize before the read, so one Read takes every queued byte. An empty
// queue gives an empty string.
std::string ReadAll(WBlockQueue& q)
{
    std::string out(q.GetSize(), '\0');
    q.Read(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

}  // namespace

TEST(WBlockQueue, RefusesNullAndEmptyPushes)
{
    WBlockQueue q;
    char data[4] = {};
    EXPECT_EQ(q.PushBack(nullptr, 4), 0u);
    EXPECT_EQ(q.PushFront(data, 0), 0u);
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.GetSize(), 0u);
}

TEST(WBlockQueue, CopyModeDetachesFromCallerButReferenceModeDoesNot)
{
    // In mode 1 the queue holds its own copy, so writing 'X' into the caller's array afterwards
    // does not show. In mode 0 the change shows, and GetFront returns the caller's own address.
    for (std::uint32_t copy : {1u, 0u}) {
        WBlockQueue q;
        q.Reset(copy);
        char data[] = "abcd";
        ASSERT_EQ(q.PushBack(data, 4), 4u);
        data[0] = 'X';
        char out[4];
        ASSERT_EQ(q.PeekFront(out, 4), 4u);
        EXPECT_EQ(out[0], copy ? 'a' : 'X') << "copy mode " << copy;

        const void* front = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(q.GetFront(&front, &size), 1u);
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(front == data, copy == 0);
    }
}

TEST(WBlockQueue, PopDiscardsTheRestOfTheBlock)
{
    WBlockQueue q;
    q.PushBack("0123456789", 10);
    q.PushBack("abcdefghij", 10);
    char out[3];
    EXPECT_EQ(q.PopFront(nullptr, 0), 10u);  // NULL buffer only reports
    // Taking 3 of the front block's 10 bytes drops the other 7, so only the second block's 10
    // bytes remain.
    EXPECT_EQ(q.PopFront(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "012");
    EXPECT_EQ(q.GetSize(), 10u);
    // PopBack takes from the last block, which here is also the only one. The second pop from the
    // now empty queue returns 0.
    EXPECT_EQ(q.PopBack(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.PopFront(out, 3), 0u);
}

TEST(WBlockQueue, ReadAcrossBlocksReportsUsedBlocks)
{
    WBlockQueue q;
    q.PushBack("0123456789", 10);
    q.PushBack("abcdefghij", 10);
    char out[15];
    std::uint32_t used = 99;
    // The 15 bytes span both blocks. Only the first block is used up, so used is 1 and the second
    // block keeps its last 5 bytes.
    EXPECT_EQ(q.Read(out, 15, &used), 15u);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(std::string(out, 15), "0123456789abcde");
    EXPECT_EQ(q.GetCount(), 1u);
    EXPECT_EQ(q.GetSize(), 5u);
    EXPECT_EQ(ReadAll(q), "fghij");
    EXPECT_EQ(q.GetCount(), 0u);
}

TEST(WBlockQueue, SkipTable)
{
    struct Case {
        std::uint32_t skip;
        std::uint32_t result;
        std::string rest;
    } cases[] = {
        {0, 1, "0123456789abcdefghij"},
        {3, 1, "3456789abcdefghij"},
        {10, 1, "abcdefghij"},
        {12, 1, "cdefghij"},
        {20, 1, ""},
        {25, 0, ""},
    };
    for (const auto& c : cases) {
        WBlockQueue q;
        q.PushBack("0123456789", 10);
        q.PushBack("abcdefghij", 10);
        // Skipping exactly the 20 queued bytes still succeeds. Skipping 25 returns 0, yet the
        // queue is found empty afterwards.
        EXPECT_EQ(q.Skip(c.skip), c.result) << c.skip;
        EXPECT_EQ(ReadAll(q), c.rest) << c.skip;
    }
    WBlockQueue empty;
    // An empty queue refuses even a zero skip, while a filled one accepts it.
    EXPECT_EQ(empty.Skip(0), 0u);
}

TEST(WBlockQueue, PeekAtAcrossBlocksWithoutConsuming)
{
    WBlockQueue q;
    q.PushBack("0123456789", 10);
    q.PushBack("abcdefghij", 10);
    char out[8] = {};
    std::uint32_t copied = 99;
    // Offset 7 lies in the first block, so the copy takes "789" from it and "abc" from the second.
    ASSERT_EQ(q.PeekAt(7, out, 6, &copied), 1u);
    EXPECT_EQ(copied, 6u);
    EXPECT_EQ(std::string(out, 6), "789abc");
    // From offset 17 only 3 bytes remain, so copied is 3 although 8 were asked for. Offset 20, the
    // end, succeeds with nothing copied, and 21 fails. Peeking never consumes, so the size stays
    // 20.
    ASSERT_EQ(q.PeekAt(17, out, 8, &copied), 1u);
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(q.PeekAt(20, out, 8, &copied), 1u);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(q.PeekAt(21, out, 8, &copied), 0u);
    EXPECT_EQ(q.GetSize(), 20u);
}

TEST(WBlockQueue, IsQueuedByPushedPointerUntilUsedUp)
{
    for (std::uint32_t copy : {1u, 0u}) {
        WBlockQueue q;
        q.Reset(copy);
        static const char a[] = "aaaa", b[] = "bbbb";
        q.PushBack(a, 4);
        q.PushBack(b, 4);
        char out[4];
        // After half of a is read, a is still found by its pushed pointer, even in copy mode. Once
        // its last two bytes are read it is no longer queued.
        q.Read(out, 2);
        EXPECT_TRUE(q.IsQueued(a));
        EXPECT_TRUE(q.IsQueuedFromBack(a));
        q.Read(out, 2);
        EXPECT_FALSE(q.IsQueued(a));
        EXPECT_TRUE(q.IsQueued(b));
    }
}

TEST(WBlockQueue, ClearKeepsReferenceMode)
{
    WBlockQueue q;
    q.Reset(0);
    char data[] = "xy";
    q.PushBack(data, 2);
    // Clear empties the queue but keeps the mode set by Reset(0), so the later PushFront still
    // stores the caller's pointer.
    q.Clear();
    EXPECT_EQ(q.GetCount(), 0u);
    q.PushFront(data, 2);
    const void* front = nullptr;
    std::uint32_t size = 0;
    q.GetFront(&front, &size);
    EXPECT_EQ(front, data);
}
