#pragma once
// Packets of sound between the mixer and the wave-out thread: the packet record, a free list of
// packets with their buffers, and a blocking FIFO of packet copies. All calls are thread-safe.

#include "playerlib/playerlib_global.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct PLAYERLIB_EXPORT FLPacket {
    int32_t capacity = 0; // bytes allocated at data
    int32_t size = 0;     // bytes used
    uint8_t* data = nullptr;
    int32_t reserved[5] = {0, 0, 0, 0, 0};

    // Releases a packet's payload; FLQueue installs the default (free the data) when unset.
    static void (*free_pkt)(FLPacket* pkt);
};

class PLAYERLIB_EXPORT FLPktPool {
public:
    ~FLPktPool();
    // A packet whose capacity is at least size, with size 0; capacity 0 when memory ran out.
    FLPacket aquirePkt(int size);
    // Takes the packet (buffer included) back and zeroes the caller's record.
    void releasePkt(FLPacket& pkt);
    void destroyPool();

private:
    std::mutex m_mutex;
    std::deque<FLPacket> m_free;
};

class PLAYERLIB_EXPORT FLQueue {
public:
    enum Result { Ok = 0, Aborted = 1, Empty = 2, Dropped = 3, NoMemory = 4 };

    FLQueue();
    ~FLQueue();
    FLQueue(const FLQueue&) = delete;
    FLQueue& operator=(const FLQueue&) = delete;

    // Queues a copy of the record (the buffer moves to the queue); ignores the abort flag.
    int put(const FLPacket* pkt);
    // Waits (block) or drops while max_nodes packets are queued.
    int put_block(const FLPacket* pkt, int max_nodes, bool block);
    int get(FLPacket* pkt, bool block);
    // Waits at most timeout for a packet; Empty when none came.
    int get(FLPacket* pkt, std::chrono::milliseconds timeout);
    void abort();
    // Frees every queued packet.
    void flush();
    int count_bytes();
    int count_queue_nodes() const { return m_nodes.load(); }

private:
    struct Node {
        FLPacket pkt;
        Node* next;
    };
    int putLocked(const FLPacket* pkt);
    int takeLocked(FLPacket* pkt);

    bool m_abort = false;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::atomic<int> m_nodes{0};
    int m_bytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
};
