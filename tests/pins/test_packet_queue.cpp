#include "pins/packet_queue.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include <gtest/gtest.h>

namespace {

Packet* MakePacket(const std::string& bytes, REFERENCE_TIME rtStart, BOOL bAppendable = FALSE,
                   BOOL bDiscontinuity = FALSE)
{
    auto* p = new Packet;
    p->rtStart = rtStart;
    p->rtStop = rtStart == kNoTime ? kNoTime : rtStart + 1;
    p->bAppendable = bAppendable;
    p->bDiscontinuity = bDiscontinuity;
    EXPECT_TRUE(p->SetData(bytes.data(), bytes.size()));
    return p;
}

std::string Bytes(const Packet* p)
{
    return std::string(reinterpret_cast<const char*>(p->Data()), p->DataLength());
}

TEST(PacketQueue, PopsInOrderWithEndOfStreamMarker)
{
    CPacketQueue q;
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_EQ(q.Size(), 0u);

    q.Push(MakePacket("A", 0));
    q.Push(MakePacket("B", 10));
    q.Push(nullptr);
    EXPECT_EQ(q.Size(), 3u);

    Packet* a = q.Pop();
    Packet* b = q.Pop();
    EXPECT_EQ(Bytes(a), "A");
    EXPECT_EQ(Bytes(b), "B");
    EXPECT_EQ(q.Size(), 1u);
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_EQ(q.Size(), 0u);
    delete a;
    delete b;
}

// Pushes and pops taking turns, as a consumer that never empties the queue
// does: every packet comes out once, in the order pushed, and a batch taken
// midway holds exactly what was still queued.
TEST(PacketQueue, InterleavedPushesAndPopsKeepOrder)
{
    CPacketQueue q;
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 3; ++i) {
            q.Push(MakePacket(std::to_string(next), next));
            ++next;
        }
        for (int i = 0; i < 2; ++i) {
            Packet* p = q.Pop();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Bytes(p), std::to_string(expected));
            ++expected;
            delete p;
        }
    }
    EXPECT_EQ(q.Size(), size_t(next - expected));
    std::vector<Packet*> batch;
    ASSERT_EQ(q.TakeAll(&batch), size_t(next - expected));
    for (Packet* p : batch) {
        EXPECT_EQ(Bytes(p), std::to_string(expected));
        ++expected;
        q.Popped(p);
        delete p;
    }
    EXPECT_EQ(expected, next);
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Pop(), nullptr);
}

// The sync point is the library's key-frame mark, apart from the duration
// that makes a packet appendable: a key frame without a duration and without
// a time still joins the packet before it, whose flags the joined bytes take
// (they start with that packet's).
TEST(PacketQueue, AppendablePacketWithoutTimeMergesIntoTimedPacket)
{
    for (const BOOL bSyncPoint : {FALSE, TRUE}) {
        SCOPED_TRACE(bSyncPoint);
        CPacketQueue q;
        q.Push(MakePacket("12345", 100));
        Packet* appended = MakePacket("678", kNoTime, TRUE);
        appended->bSyncPoint = bSyncPoint;
        q.Push(appended);
        ASSERT_EQ(q.Size(), 1u);
        Packet* p = q.Pop();
        EXPECT_EQ(Bytes(p), "12345678");
        EXPECT_EQ(p->rtStart, 100);
        EXPECT_EQ(p->rtStop, 101);
        EXPECT_FALSE(p->bSyncPoint);
        delete p;
    }
}

struct NoMergeCase {
    const char* name;
    bool bBehindUntimed;
    bool bBehindMarker;
    bool bEmptyQueue;
    BOOL bAppendable;
    BOOL bDiscontinuity;
    REFERENCE_TIME rtStart;
};

class PacketQueueNoMerge : public testing::TestWithParam<NoMergeCase> {};

TEST_P(PacketQueueNoMerge, PacketStaysAnEntryOfItsOwn)
{
    const NoMergeCase& c = GetParam();
    CPacketQueue q;
    size_t before = 0;
    if (!c.bEmptyQueue) {
        q.Push(c.bBehindMarker ? nullptr : MakePacket("12345", c.bBehindUntimed ? kNoTime : 100));
        before = 1;
    }
    q.Push(MakePacket("678", c.rtStart, c.bAppendable, c.bDiscontinuity));
    EXPECT_EQ(q.Size(), before + 1);
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketQueueNoMerge,
    testing::Values(NoMergeCase{"EmptyQueue", false, false, true, TRUE, FALSE, kNoTime},
                    NoMergeCase{"BehindUntimedPacket", true, false, false, TRUE, FALSE, kNoTime},
                    NoMergeCase{"BehindEndOfStream", false, true, false, TRUE, FALSE, kNoTime},
                    NoMergeCase{"Discontinuity", false, false, false, TRUE, TRUE, kNoTime},
                    NoMergeCase{"NotAppendable", false, false, false, FALSE, FALSE, kNoTime},
                    NoMergeCase{"HasStartTime", false, false, false, TRUE, FALSE, 50}),
    [](const testing::TestParamInfo<NoMergeCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The counts that the back-pressure test reads: entries and data bytes not yet
// popped, merges included, batches still counted until each entry is popped.
TEST(PacketQueue, CountsEntriesAndBytesUntilTheyArePopped)
{
    CPacketQueue q;
    q.Push(MakePacket("12345", 100));
    q.Push(MakePacket("678", kNoTime, TRUE)); // merged into the first
    q.Push(MakePacket("ab", 200));
    q.Push(nullptr);
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_EQ(q.Bytes(), 10u);

    std::vector<Packet*> batch;
    EXPECT_EQ(q.TakeAll(&batch), 3u);
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_EQ(q.Bytes(), 10u);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(Bytes(batch[0]), "12345678");
    q.Popped(batch[0]);
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_EQ(q.Bytes(), 2u);
    q.Push(MakePacket("cdef", 300));
    q.Clear(); // only what is still in the queue
    EXPECT_EQ(q.Size(), 2u);
    q.Popped(batch[1]);
    q.Popped(batch[2]);
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_EQ(batch[2], nullptr);
    delete batch[0];
    delete batch[1];
}

} // namespace
