#pragma once
// Pooled, reference-counted memory blocks for decoded pictures and sound. A pool hands out blocks
// of a few size classes and keeps freed blocks on idle lists for reuse, so the steady decode path
// never touches the heap. Blocks belong to their pool; any thread may allocate and release.

#include "playerlib/playerlib_global.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace lmx {

class FLMemPool;

// A block: this header, then the payload at data.
struct FLMemNode {
    uint8_t* data;      // header address + FLMemNodeSz
    int32_t used;       // bytes asked for by the last fl_malloc, 0 while idle
    int32_t reserved[3];
    int32_t id;         // per pool, in creation order
    int32_t nbytes;     // the size class, header included
    int32_t ref;        // changed under the pool's ref lock
    int64_t time;       // time() at creation and at each reuse
    FLMemPool* pool;
};

// The header is padded to a cache line so that every payload is 64-byte aligned for SIMD code.
constexpr int FLMemNodeSz = 64;
static_assert(sizeof(FLMemNode) <= FLMemNodeSz, "block header");

typedef void (*CleanupHandle)(FLMemNode* node, void* user);

class PLAYERLIB_EXPORT PoolInterface {
public:
    virtual ~PoolInterface();
    virtual void set_max_idle_nodes(int n) = 0;
    virtual FLMemNode* fl_malloc(int n) = 0;
    virtual void fl_clear() = 0;
    virtual void debug_mempool(const char* name, FILE* file) = 0;
    virtual void regist_cleanup_handle(CleanupHandle fn, void* user) = 0;
    virtual int size_n_nodes() const = 0;
    virtual int64_t size_nbytes() const = 0;
    virtual void fl_free(FLMemNode* node, bool* freed) = 0;
    virtual void lock_ref() = 0;
    virtual void unlock_ref() = 0;
    // Ends the owner's use: idle blocks go at once, the pool itself once its last block is back.
    virtual void retire() = 0;
};

class PLAYERLIB_EXPORT FLMemPool : public PoolInterface {
public:
    FLMemPool(CleanupHandle fn, void* user);
    ~FLMemPool() override;

    void set_max_idle_nodes(int n) override;
    FLMemNode* fl_malloc(int n) override;
    void fl_clear() override;
    void debug_mempool(const char* name, FILE* file) override;
    void regist_cleanup_handle(CleanupHandle fn, void* user) override;
    int size_n_nodes() const override;
    int64_t size_nbytes() const override;
    void fl_free(FLMemNode* node, bool* freed) override;
    void lock_ref() override;
    void unlock_ref() override;
    void retire() override;

    // Users of a shared pool (the shared pool table counts decoders of one picture geometry).
    std::atomic<int> users{1};

private:
    std::list<FLMemNode*>& idleList(int size);
    void eraseIdle(int n);
    void freeNode(FLMemNode* node);

    mutable std::mutex m_mutex;
    std::recursive_mutex m_refLock;
    // Size classes in the order they were first used; idle nodes oldest first.
    std::vector<std::pair<int, std::list<FLMemNode*>>> m_idle;
    int64_t m_idleBytes = 0;
    int m_idleNodes = 0;
    int m_nodesOut = 0;
    int m_nextId = 0;
    int m_maxIdle = -1;
    bool m_retired = false;
    CleanupHandle m_cleanup;
    void* m_cleanupUser;
};

PLAYERLIB_EXPORT FLMemPool* create_mempool(CleanupHandle fn, void* user);
PLAYERLIB_EXPORT void destroy_mempool(PoolInterface** pool);
// The size class of a block of n bytes (header included).
PLAYERLIB_EXPORT int align(int n, int unit);
// Drops one reference and nulls the pointer.
PLAYERLIB_EXPORT void release_pnode(FLMemNode** node);
// Adds a reference for one more holder; false (and an error line) for a block already released.
PLAYERLIB_EXPORT bool retain_pnode(FLMemNode* node);

} // namespace lmx
