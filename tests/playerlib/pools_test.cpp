// Pooled frame memory, packet records and the packet queue between the mixer and the wave-out thread.

#include "playerlib/decode/cachedframe.h"
#include "playerlib/mempool.h"
#include "playerlib/sound/packetqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets unique_ptr end a pool through destroy_mempool, which takes a PoolInterface**; the
// FLMemPool* is first converted to its base so the pool is destroyed even when an ASSERT leaves a
// test early.
struct PoolDeleter {
    void operator()(lmx::FLMemPool* pool) const
    {
        lmx::PoolInterface* p = pool;
        lmx::destroy_mempool(&p);
    }
};
using Pool = std::unique_ptr<lmx::FLMemPool, PoolDeleter>;

Pool makePool()
{
    // No cleanup callback and no user pointer; the reference test below passes a counting callback
    // instead.
    return Pool(lmx::create_mempool(nullptr, nullptr));
}

TEST(MemPool, RequestsGetTheirSizeClass)
{
    // A block's data starts header bytes into it, so a class of 512 serves requests up to 512 -
    // header. One byte more jumps to 2048.
    const int header = lmx::FLMemNodeSz;
    struct Case {
        int request, block;
    } cases[] = {
        {1, 512},
        {512 - header, 512},
        {512 - header + 1, 2048}, // there is no 1024 class
        {2048 - header, 2048},
        {4096 - header, 4096},
        {8192 - header, 8192},
        {8192 - header + 1, 16384},
        {1920 * 1080 * 4, 1013 * 8192}, // 8294400 + header, rounded up to 8 KiB
    };
    // For 1920*1080*4 = 8294400: 8294400 / 8192 = 1012.5, so the block becomes 1013 * 8192 =
    // 8298496, leaving 4096 - header bytes spare.
    Pool pool = makePool();
    // Each block must report its class, the exact bytes asked for, one holder and 64-byte-aligned
    // data right after its header.
    for (const Case& c : cases) {
        lmx::FLMemNode* node = pool->fl_malloc(c.request);
        ASSERT_NE(node, nullptr) << c.request;
        EXPECT_EQ(node->nbytes, c.block) << c.request;
        EXPECT_EQ(node->used, c.request);
        EXPECT_EQ(node->ref, 1);
        EXPECT_EQ(node->data, reinterpret_cast<uint8_t*>(node) + header);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node->data) % 64, 0u);
        node->data[c.request - 1] = 0x5a; // the whole request is writable
        pool->fl_free(node, nullptr);
    }
    // Zero and negative requests give no block at all.
    EXPECT_EQ(pool->fl_malloc(0), nullptr);
    EXPECT_EQ(pool->fl_malloc(-5), nullptr);
}

TEST(MemPool, FreedBlocksComeBackOldestFirst)
{
    Pool pool = makePool();
    lmx::FLMemNode* a = pool->fl_malloc(1000);
    lmx::FLMemNode* b = pool->fl_malloc(1000);
    // Ids count up from 0 in the order blocks are made.
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    bool freed = true;
    // The flag is preset to true so that reading false proves the block stayed idle in the pool
    // rather than going back to the heap. Its used count is reset to 0.
    pool->fl_free(a, &freed);
    EXPECT_FALSE(freed);
    EXPECT_EQ(a->used, 0);
    pool->fl_free(b, nullptr);
    EXPECT_EQ(pool->size_n_nodes(), 2);
    // Each 1000-byte request took a 2048 block, so the two idle blocks hold 4096 bytes.
    EXPECT_EQ(pool->size_nbytes(), 2 * 2048);

    // 700 bytes falls in the same 2048 class, and the block freed first (a) is handed out before
    // b, keeping its id.
    lmx::FLMemNode* again = pool->fl_malloc(700);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->id, 0);
    EXPECT_EQ(again->used, 700);
    EXPECT_EQ(pool->size_n_nodes(), 1);

    // A second free of a released block changes nothing.
    pool->fl_free(again, nullptr);
    // The repeated free leaves the idle count at 2 and ref at 0 rather than adding the block
    // twice.
    pool->fl_free(again, nullptr);
    EXPECT_EQ(pool->size_n_nodes(), 2);
    EXPECT_EQ(again->ref, 0);

    // Clearing drops every idle block, so both counts fall to zero.
    pool->fl_clear();
    EXPECT_EQ(pool->size_n_nodes(), 0);
    EXPECT_EQ(pool->size_nbytes(), 0);
}

TEST(MemPool, IdleLimitSendsTheRestBackToTheHeap)
{
    Pool pool = makePool();
    // With a limit of 15, the first 15 frees stay idle and only the 16th overflows and reports
    // itself freed.
    pool->set_max_idle_nodes(15);
    std::vector<lmx::FLMemNode*> nodes;
    for (int i = 0; i < 16; ++i)
        nodes.push_back(pool->fl_malloc(100));
    std::vector<bool> freed;
    for (lmx::FLMemNode* node : nodes) {
        bool f = false;
        pool->fl_free(node, &f);
        freed.push_back(f);
    }
    EXPECT_EQ(std::count(freed.begin(), freed.end(), true), 1);
    EXPECT_TRUE(freed.back());
    EXPECT_EQ(pool->size_n_nodes(), 15);

    pool->set_max_idle_nodes(-3); // stored as 0
    lmx::FLMemNode* node = pool->fl_malloc(100);
    bool f = false;
    // With the limit at zero, even a single free goes straight to the heap.
    pool->fl_free(node, &f);
    EXPECT_TRUE(f);
    EXPECT_EQ(pool->size_n_nodes(), 0);
}

TEST(MemPool, ReferencesKeepABlockUntilTheLastHolder)
{
    int cleanups = 0;
    // The callback gets each node with the user pointer, here counting how often the last holder
    // lets go.
    Pool pool(lmx::create_mempool([](lmx::FLMemNode*, void* user) { ++*static_cast<int*>(user); }, &cleanups));
    lmx::FLMemNode* node = pool->fl_malloc(100);
    // Retaining raises ref to 2. Each release_pnode nulls the holder's pointer and drops one
    // reference, and only the last one runs the cleanup and returns the block to the idle list.
    ASSERT_TRUE(lmx::retain_pnode(node));
    lmx::FLMemNode* first = node;
    lmx::FLMemNode* second = node;
    lmx::release_pnode(&first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(node->ref, 1);
    EXPECT_EQ(cleanups, 0);
    lmx::release_pnode(&second);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(pool->size_n_nodes(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(lmx::retain_pnode(node)); // an idle block cannot be handed out again
    // The refusal is also logged on stderr with this exact text.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] *** FLMemNode invalid ref\n");
}

TEST(MemPool, BlocksOutliveTheirDestroyedPool)
{
    // A raw pointer here, since the test destroys the pool itself and checks that destroy_mempool
    // nulls it.
    lmx::PoolInterface* pool = lmx::create_mempool(nullptr, nullptr);
    lmx::FLMemNode* held = pool->fl_malloc(5000);
    // At destruction one 5000-byte block lies idle in the pool while held is still out with its
    // holder.
    pool->fl_free(pool->fl_malloc(5000), nullptr);
    lmx::destroy_mempool(&pool);
    EXPECT_EQ(pool, nullptr);
    held->data[4999] = 1; // still ours; AddressSanitizer watches both steps
    lmx::release_pnode(&held);
    lmx::destroy_mempool(&pool); // null does nothing
}

TEST(MemPool, DumpListsIdleBlocksByClass)
{
    Pool pool = makePool();
    // 10 and 20 bytes take 512 blocks and 3000 takes a 4096 block. Kept stays in use, so the dump
    // shows only the two freed blocks, grouped by ascending class whatever order they were freed
    // in.
    lmx::FLMemNode* small = pool->fl_malloc(10);
    lmx::FLMemNode* big = pool->fl_malloc(3000);
    lmx::FLMemNode* kept = pool->fl_malloc(20);
    pool->fl_free(big, nullptr);
    pool->fl_free(small, nullptr);
    char* text = nullptr;
    size_t size = 0;
    // open_memstream (POSIX) collects the dump in a malloc'd buffer. text and size are valid only
    // after fclose, and the buffer must be freed by the caller.
    FILE* out = open_memstream(&text, &size);
    pool->debug_mempool("frames", out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "------------------------------------------[begin]\n"
              "--- [FLMemory: frames]\n"
              "[Mem_Size=512]\n"
              "@ node[0] (id=  0) --> nbytes=512, ref=0, used=0, total=512\n"
              "\n"
              "[Mem_Size=4096]\n"
              "@ node[1] (id=  1) --> nbytes=4096, ref=0, used=0, total=4096\n"
              "\n"
              "------------------------------------------[end]\n\n");
    std::free(text);
    // Kept is returned so no block is still out when the pool is destroyed.
    pool->fl_free(kept, nullptr);
}

TEST(MemPool, ThreadsShareOnePool)
{
    Pool pool = makePool();
    // Four threads share a limit of four idle blocks. Requests span 100 to 9099 bytes, so blocks
    // of several classes cross threads, and every iteration ends with its block released twice, as
    // many times as it was held.
    pool->set_max_idle_nodes(4);
    auto worker = [&](int seed) {
        for (int i = 0; i < 2000; ++i) {
            lmx::FLMemNode* node = pool->fl_malloc(100 + (seed * 7 + i) % 9000);
            ASSERT_NE(node, nullptr);
            lmx::FLMemNode* other = node;
            lmx::retain_pnode(node);
            lmx::release_pnode(&other);
            lmx::release_pnode(&node);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t);
    for (auto& t : threads)
        t.join();
    EXPECT_LE(pool->size_n_nodes(), 4);
}

// The buffer is malloc'd so that free_pkt, std::free or the queue's destructor can release it.
// Capacity equals size.
FLPacket packetOf(int size, uint8_t fill)
{
    FLPacket pkt;
    pkt.data = static_cast<uint8_t*>(std::malloc(size_t(size)));
    std::memset(pkt.data, fill, size_t(size));
    pkt.capacity = pkt.size = size;
    return pkt;
}

TEST(PacketQueue, KeepsOrderAndCounts)
{
    FLQueue queue;
    FLPacket out;
    EXPECT_EQ(queue.get(&out, false), FLQueue::Empty);
    for (int i = 1; i <= 3; ++i) {
        FLPacket pkt = packetOf(100 * i, uint8_t(i));
        ASSERT_EQ(queue.put(&pkt), FLQueue::Ok);
    }
    EXPECT_EQ(queue.count_queue_nodes(), 3);
    // Bytes count each packet's size plus 32 per queued packet: 100 + 200 + 300 + 3 * 32 = 696.
    EXPECT_EQ(queue.count_bytes(), 600 + 3 * 32);
    FLPacket extra = packetOf(10, 9);
    ::testing::internal::CaptureStderr();
    // With three packets queued, a limit of 3 and no waiting, the packet is refused at once.
    EXPECT_EQ(queue.put_block(&extra, 3, false), FLQueue::Dropped);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "--- queue: drop pkt\n");
    std::free(extra.data); // a dropped packet stays with its caller

    ASSERT_EQ(queue.get(&out, true), FLQueue::Ok);
    EXPECT_EQ(out.size, 100);
    EXPECT_EQ(out.data[99], 1);
    FLPacket::free_pkt(&out);
    EXPECT_EQ(out.data, nullptr);
    // Taking the 100-byte packet leaves 200 + 300 + 2 * 32 = 564.
    EXPECT_EQ(queue.count_bytes(), 500 + 2 * 32);
    // The rest is freed with the queue.
}

TEST(PacketQueue, BlockingCallsWakeUpAndAbortStopsThem)
{
    FLQueue queue;
    for (int i = 0; i < 2; ++i) {
        FLPacket pkt = packetOf(8, 0);
        queue.put(&pkt);
    }
    FLPacket third = packetOf(8, 3);
    // With a limit of 2 and two packets queued, the blocking put waits. The 100 ms timeout shows
    // it is stuck until a get makes room.
    auto producer = std::async(std::launch::async, [&] { return queue.put_block(&third, 2, true); });
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    FLPacket out;
    ASSERT_EQ(queue.get(&out, true), FLQueue::Ok);
    FLPacket::free_pkt(&out);
    EXPECT_EQ(producer.get(), FLQueue::Ok);

    // Emptying the queue makes the blocking get wait, and abort is what wakes it.
    queue.flush();
    auto consumer = std::async(std::launch::async, [&] { return queue.get(&out, true); });
    EXPECT_EQ(consumer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    queue.abort();
    EXPECT_EQ(consumer.get(), FLQueue::Aborted);

    // After abort, both blocking and non-blocking calls report Aborted, but plain put still queues
    // late, which the queue then frees.
    FLPacket late = packetOf(8, 4);
    EXPECT_EQ(queue.put_block(&late, 10, true), FLQueue::Aborted);
    EXPECT_EQ(queue.get(&out, false), FLQueue::Aborted);
    EXPECT_EQ(queue.put(&late), FLQueue::Ok); // put does not look at the abort flag
}

// The wave player's feeder waits this way for the next packet until its device runs low.
TEST(PacketQueue, TimedGetWakesForAPacketAndGivesUpWhenNoneCame)
{
    FLQueue queue;
    FLPacket out;
    // A timed get on an empty queue waits the 20 ms, then reports Empty.
    EXPECT_EQ(queue.get(&out, std::chrono::milliseconds(20)), FLQueue::Empty);

    // The one-minute wait must end as soon as a packet arrives about 20 ms later. The 10 s bound
    // fails the test if it sat out its timeout.
    auto consumer = std::async(std::launch::async, [&] { return queue.get(&out, std::chrono::minutes(1)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FLPacket pkt = packetOf(16, 7);
    ASSERT_EQ(queue.put(&pkt), FLQueue::Ok);
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(consumer.get(), FLQueue::Ok);
    EXPECT_EQ(out.size, 16);
    EXPECT_EQ(out.data[15], 7);
    FLPacket::free_pkt(&out);

    auto waiting = std::async(std::launch::async, [&] { return queue.get(&out, std::chrono::minutes(1)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Abort also ends a timed wait early.
    queue.abort();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), FLQueue::Aborted);
}

TEST(PacketPool, ReusesBuffersAndGrowsThem)
{
    FLPktPool pool;
    // A fresh packet has exactly the capacity asked for and no contents.
    FLPacket a = pool.aquirePkt(100);
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.capacity, 100);
    EXPECT_EQ(a.size, 0);
    a.size = 50;
    uint8_t* buffer = a.data;
    // releasePkt clears the caller's packet, so its copy can no longer reach the pooled buffer.
    pool.releasePkt(a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);

    // A smaller request reuses the pooled 100-byte buffer at its full capacity, with size back at
    // 0.
    FLPacket b = pool.aquirePkt(80);
    EXPECT_EQ(b.data, buffer);
    EXPECT_EQ(b.capacity, 100);
    EXPECT_EQ(b.size, 0);
    pool.releasePkt(b);
    // A request beyond the pooled capacity comes back with 4000 bytes, all of them writable.
    FLPacket c = pool.aquirePkt(4000);
    EXPECT_EQ(c.capacity, 4000);
    c.data[3999] = 1;
    pool.releasePkt(c);
    pool.destroyPool();
}

} // namespace
