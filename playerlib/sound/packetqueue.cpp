/*
 * Recycles packet buffers and passes packet records through a mutex-guarded linked-list FIFO. A
 * producer takes a packet from FLPktPool, fills it and puts it into FLQueue, which copies the
 * record into a node. The consumer's get copies the record back out and owns the buffer from then
 * on. Two condition variables wake consumers on a new packet and producers on room or abort.
 */
#include "playerlib/sound/packetqueue.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>

void (*FLPacket::free_pkt)(FLPacket* pkt) = nullptr;

namespace {

// What the byte count charges for each queued record beside its payload.
constexpr int kRecordCost = 32;

void defaultFreePkt(FLPacket* pkt)
{
    std::free(pkt->data);
    pkt->data = nullptr;
    pkt->size = 0;
    pkt->reserved[1] = 0;
    pkt->reserved[2] = 0;
}

} // namespace

FLPktPool::~FLPktPool()
{
    destroyPool();
}

// The oldest free packet is reused when there is one, and realloc of a null pointer allocates
// afresh. On failure the packet keeps its old buffer and capacity, so callers must compare
// capacity with size.
FLPacket FLPktPool::aquirePkt(int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FLPacket pkt;
    if (!m_free.empty()) {
        pkt = m_free.front();
        m_free.pop_front();
        pkt.size = 0;
    }
    if (pkt.capacity < size) {
        auto* data = static_cast<uint8_t*>(std::realloc(pkt.data, size_t(size)));
        if (data) {
            pkt.data = data;
            pkt.capacity = size;
        }
    }
    return pkt;
}

void FLPktPool::releasePkt(FLPacket& pkt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(pkt);
    pkt = FLPacket();
}

void FLPktPool::destroyPool()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // destroyPool can run before any FLQueue was built, so it installs the default itself.
    if (!FLPacket::free_pkt)
        FLPacket::free_pkt = defaultFreePkt;
    for (FLPacket& pkt : m_free)
        FLPacket::free_pkt(&pkt);
    m_free.clear();
}

FLQueue::FLQueue()
{
    if (!FLPacket::free_pkt)
        FLPacket::free_pkt = defaultFreePkt;
}

FLQueue::~FLQueue()
{
    abort();
    flush();
}

int FLQueue::putLocked(const FLPacket* pkt)
{
    Node* node = new (std::nothrow) Node{*pkt, nullptr};
    if (!node)
        return NoMemory;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_nodes;
    // A node counts its payload plus kRecordCost, so a 4096-byte packet adds 4128 to count_bytes.
    m_bytes += pkt->size + kRecordCost;
    m_notEmpty.notify_one();
    return Ok;
}

int FLQueue::put(const FLPacket* pkt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return putLocked(pkt);
}

int FLQueue::put_block(const FLPacket* pkt, int max_nodes, bool block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_abort)
        return Aborted;
    // This is a loop rather than an if because another producer may fill the room again before
    // this one wakes. Abort is rechecked after each wait.
    while (m_nodes >= max_nodes) {
        if (!block) {
            std::fputs("--- queue: drop pkt\n", stderr);
            return Dropped;
        }
        m_notFull.wait(lock);
        if (m_abort)
            return Aborted;
    }
    return putLocked(pkt);
}

int FLQueue::get(FLPacket* pkt, bool block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Abort is checked before the head, so after abort, packets still queued are no longer
        // handed out.
        if (m_abort)
            return Aborted;
        if (m_head)
            break;
        if (!block)
            return Empty;
        m_notEmpty.wait(lock);
    }
    return takeLocked(pkt);
}

int FLQueue::get(FLPacket* pkt, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_notEmpty.wait_for(lock, timeout, [this] { return m_abort || m_head; });
    if (m_abort)
        return Aborted;
    if (!m_head)
        return Empty;
    return takeLocked(pkt);
}

// The mutex must be held and the queue must not be empty. The buffer passes to the caller along
// with the copied record.
int FLQueue::takeLocked(FLPacket* pkt)
{
    Node* node = m_head;
    m_head = node->next;
    if (!m_head)
        m_tail = nullptr;
    --m_nodes;
    m_bytes -= node->pkt.size + kRecordCost;
    *pkt = node->pkt;
    delete node;
    m_notFull.notify_one();
    return Ok;
}

void FLQueue::abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing here clears the flag. Waking both conditions lets every waiting put_block and get
    // see it.
    if (m_abort)
        return;
    m_abort = true;
    m_notEmpty.notify_all();
    m_notFull.notify_all();
}

void FLQueue::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    assert(FLPacket::free_pkt && "FLPacket::free_pkt");
    while (m_head) {
        Node* node = m_head;
        m_head = node->next;
        // Payloads go through free_pkt rather than the pool, so flushed buffers are released, not
        // reused.
        FLPacket::free_pkt(&node->pkt);
        delete node;
    }
    m_tail = nullptr;
    m_nodes = 0;
    m_bytes = 0;
    m_notFull.notify_all();
}

int FLQueue::count_bytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}
