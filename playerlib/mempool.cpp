/*
 * Implements the block pool: fl_malloc rounds each request plus its 64-byte header up to a size
 * class and reuses an idle block of that class or allocates one, while release_pnode and fl_free
 * count references down and park the block on its class's idle list or give it back to the system.
 * Two locks split the work: m_refLock guards reference counts, m_mutex the idle lists and
 * counters. retire frees idle blocks and marks the pool, which deletes itself once no block is
 * out, in retire or in the last block's fl_free.
 */
#include "playerlib/mempool.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace lmx {

namespace {

// Picture-sized blocks come straight from the system: given back whole when freed, they leave no
// holes in the heap, so a long session keeps a steady footprint.
constexpr int kMappedBlock = 256 * 1024;

FLMemNode* allocBlock(int size)
{
    // Blocks of 256 KiB and more are mapped with their pages populated at once; smaller ones use
    // aligned_alloc at 64 bytes, whose size rule holds because every size class is a multiple of
    // 512.
    if (size >= kMappedBlock) {
        void* p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<FLMemNode*>(p);
    }
    return static_cast<FLMemNode*>(std::aligned_alloc(FLMemNodeSz, size_t(size)));
}

void freeBlock(FLMemNode* node)
{
    // Chooses the same way allocBlock did, from nbytes, which fl_malloc sets to the allocated
    // size, so each block goes back the way it came.
    if (node->nbytes >= kMappedBlock)
        munmap(node, size_t(node->nbytes));
    else
        std::free(node);
}

} // namespace

PoolInterface::~PoolInterface() = default;

int align(int n, int unit)
{
    // Small requests snap to four fixed classes; larger ones round up to a multiple of unit. A
    // 1920×1080 BGRA picture is 8,294,400 bytes, 8,294,464 with its header, which rounds up to
    // 1013 × 8192 = 8,298,496.
    if (n <= 512)
        return 512;
    if (n <= 2048)
        return 2048;
    if (n <= 4096)
        return 4096;
    if (n <= 8192)
        return 8192;
    return int((int64_t(n) + unit - 1) / unit * unit);
}

FLMemPool::FLMemPool(CleanupHandle fn, void* user) : m_cleanup(fn), m_cleanupUser(user) {}

FLMemPool::~FLMemPool()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& sizeClass : m_idle)
        for (FLMemNode* node : sizeClass.second)
            freeBlock(node);
    m_idle.clear();
}

FLMemPool* create_mempool(CleanupHandle fn, void* user)
{
    return new (std::nothrow) FLMemPool(fn, user);
}

void destroy_mempool(PoolInterface** pool)
{
    if (!pool || !*pool)
        return;
    (*pool)->retire();
    *pool = nullptr;
}

// Linear search; a class is created empty on first use and never removed.
std::list<FLMemNode*>& FLMemPool::idleList(int size)
{
    for (auto& sizeClass : m_idle)
        if (sizeClass.first == size)
            return sizeClass.second;
    m_idle.emplace_back(size, std::list<FLMemNode*>());
    return m_idle.back().second;
}

void FLMemPool::set_max_idle_nodes(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxIdle = n < 0 ? 0 : n;
}

FLMemNode* FLMemPool::fl_malloc(int n)
{
    // The bound keeps n plus the header, rounded up to a class, within int.
    if (n <= 0 || n > INT32_MAX - 2 * 8192)
        return nullptr;
    FLMemNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int size = align(n + FLMemNodeSz, 8192);
        std::list<FLMemNode*>& idle = idleList(size);
        if (idle.empty()) {
            node = allocBlock(size);
            if (!node)
                return nullptr;
            node->data = reinterpret_cast<uint8_t*>(node) + FLMemNodeSz;
            node->reserved[0] = node->reserved[1] = node->reserved[2] = 0;
            node->pool = this;
            node->id = m_nextId++;
            node->nbytes = size;
        } else {
            node = idle.front();
            idle.pop_front();
            --m_idleNodes;
            m_idleBytes -= node->nbytes;
            if (m_idleBytes < 0)
                m_idleBytes = 0;
            assert(node->data && "node->data");
        }
        node->used = n;
        node->time = int64_t(::time(nullptr));
        ++m_nodesOut;
    }
    // Set outside the lock, since no other holder can see a block just handed out.
    node->ref = 1;
    return node;
}

void FLMemPool::freeNode(FLMemNode* node)
{
    assert(reinterpret_cast<uint8_t*>(node) + FLMemNodeSz == node->data &&
           "(uint8_t*)node+FLMemNodeSz == node->data");
    freeBlock(node);
}

void FLMemPool::eraseIdle(int n)
{
    for (auto& sizeClass : m_idle) {
        auto& idle = sizeClass.second;
        while (n > 0 && !idle.empty()) {
            FLMemNode* node = idle.front();
            idle.pop_front();
            --m_idleNodes;
            m_idleBytes -= node->nbytes;
            freeNode(node);
            --n;
        }
    }
    if (m_idleBytes < 0)
        m_idleBytes = 0;
}

void FLMemPool::fl_free(FLMemNode* node, bool* freed)
{
    if (freed)
        *freed = false;
    if (!node)
        return;
    assert(node->pool == this && "node->__pool == this");
    {
        std::lock_guard<std::recursive_mutex> ref(m_refLock);
        // A count already at zero marks a block released before; it is left alone.
        if (node->ref <= 0)
            return;
        if (--node->ref > 0)
            return;
    }
    // The cleanup handle runs with neither lock held.
    if (m_cleanup)
        m_cleanup(node, m_cleanupUser);

    bool lastOfRetired = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nodesOut;
        // m_maxIdle of -1 means no cap; a retired pool keeps nothing idle.
        if (!m_retired && (m_maxIdle < 0 || m_idleNodes < m_maxIdle)) {
            node->used = 0;
            idleList(node->nbytes).push_back(node);
            ++m_idleNodes;
            m_idleBytes += node->nbytes;
        } else {
            freeNode(node);
            if (freed)
                *freed = true;
            // Trims the idle lists down to a cap lowered since blocks were parked, oldest first
            // within each size class.
            if (m_maxIdle >= 0 && m_idleNodes > m_maxIdle)
                eraseIdle(m_idleNodes - m_maxIdle);
        }
        lastOfRetired = m_retired && m_nodesOut == 0;
    }
    // The delete comes after the lock guard's scope ends, because the mutex is a member of this
    // pool.
    if (lastOfRetired)
        delete this;
}

void FLMemPool::retire()
{
    bool unused = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every idle block is freed before the pool is marked retired; blocks still out are freed
        // as they come back.
        eraseIdle(m_idleNodes);
        m_retired = true;
        unused = m_nodesOut == 0;
    }
    if (unused)
        delete this;
}

void FLMemPool::fl_clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    eraseIdle(m_idleNodes);
}

void FLMemPool::regist_cleanup_handle(CleanupHandle fn, void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cleanup = fn;
    m_cleanupUser = user;
}

int FLMemPool::size_n_nodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idleNodes;
}

int64_t FLMemPool::size_nbytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idleBytes;
}

void FLMemPool::lock_ref() { m_refLock.lock(); }
void FLMemPool::unlock_ref() { m_refLock.unlock(); }

void FLMemPool::debug_mempool(const char* name, FILE* file)
{
    if (!file)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(file, "------------------------------------------[begin]\n");
    std::fprintf(file, "--- [FLMemory: %s]\n", name ? name : "");
    int classIndex = 0;
    for (auto& sizeClass : m_idle) {
        if (!sizeClass.second.empty()) {
            std::fprintf(file, "[Mem_Size=%d]\n", sizeClass.first);
            for (FLMemNode* node : sizeClass.second)
                std::fprintf(file, "@ node[%d] (id=%3d) --> nbytes=%d, ref=%d, used=%d, total=%d\n", classIndex,
                             node->id, node->nbytes, node->ref, node->used, node->nbytes);
            std::fprintf(file, "\n");
        }
        ++classIndex;
    }
    std::fprintf(file, "------------------------------------------[end]\n\n");
    std::fflush(file);
}

void release_pnode(FLMemNode** node)
{
    if (!node || !*node)
        return;
    FLMemNode* n = *node;
    *node = nullptr;
    if (!n->pool) {
        std::fputs("[ERROR] *** FLMemNode's pool is NULL, exit\n", stderr);
        std::fflush(stderr);
        freeBlock(n);
        return;
    }
    FLMemPool* pool = n->pool;
    pool->lock_ref();
    if (n->ref < 0)
        n->ref = 0;
    // For the last holder the count stays at 1 and fl_free takes it to 0, so the count drops once.
    const bool last = n->ref == 1;
    if (n->ref > 1)
        --n->ref;
    pool->unlock_ref();
    // The last holder is alone with the block, so the recycling may run without the ref lock,
    // which also lets a retired pool delete itself there.
    if (last)
        pool->fl_free(n, nullptr);
}

bool retain_pnode(FLMemNode* node)
{
    if (!node || !node->pool)
        return false;
    node->pool->lock_ref();
    // A count of 0 marks a released block; a negative count is reset to 0.
    const bool alive = node->ref > 0;
    if (alive)
        ++node->ref;
    else
        node->ref = 0;
    node->pool->unlock_ref();
    if (!alive) {
        std::fputs("[ERROR] *** FLMemNode invalid ref\n", stderr);
        std::fflush(stderr);
    }
    return alive;
}

} // namespace lmx
