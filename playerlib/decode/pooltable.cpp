/*
 * Shares memory pools between streams of the same picture width, height and format through a table
 * that lives for the whole process. acquireSharedPool returns the pool for a stream's geometry,
 * creating one with a small idle limit when none exists. releaseSharedPool lowers the pool's user
 * count and clears the pool once that count reaches zero, leaving the entry in place. Both
 * functions expect the caller to serialise access.
 */
#include "playerlib/decode/pooltable.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"

#include <cassert>
#include <unordered_map>

namespace {

// The bound each new pool gets through set_max_idle_nodes.
constexpr int kSharedPoolIdleLimit = 15;

// One shared pool per picture geometry, guarded by the decoder map's mutex. An emptied pool stays
// in the table for the next decoder of that geometry, since frames handed out may still hold blocks.
struct MemSzIndex {
    int width, height, format;
    bool operator==(const MemSzIndex& o) const
    {
        return width == o.width && height == o.height && format == o.format;
    }
};

struct fMemSzIndexHash {
    size_t operator()(const MemSzIndex& k) const
    {
        // Width sits in the low bits, height from bit 12 and format from bit 24; large sizes
        // overlap, and operator== then tells them apart. Example: 1920x1080 with format 0 hashes
        // to 1920 + 1080 x 4096 = 4425600.
        return size_t(unsigned(k.width) | (unsigned(k.height) << 12) | (unsigned(k.format) << 24));
    }
};

std::unordered_map<MemSzIndex, lmx::FLMemPool*, fMemSzIndexHash>& poolTable()
{
    // Allocated once and never deleted, so the pools stay reachable during process exit.
    static auto* table = new std::unordered_map<MemSzIndex, lmx::FLMemPool*, fMemSzIndexHash>;
    return *table;
}

} // namespace

lmx::FLMemPool* acquireSharedPool(const zr::StreamCtx* st)
{
    const MemSzIndex key{st->width, st->height, st->format};
    BG_LOGD("------>>> hash:  w=%d,h=%d,fmt=%d, val=%d\\n", key.width, key.height, key.format,
            int(fMemSzIndexHash()(key)));
    auto& table = poolTable();
    auto it = table.find(key);
    if (it != table.end()) {
        ++it->second->users;
        return it->second;
    }
    lmx::FLMemPool* pool = lmx::create_mempool(nullptr, nullptr);
    if (!pool)
        return nullptr;
    pool->set_max_idle_nodes(kSharedPoolIdleLimit);
    table.emplace(key, pool);
    return pool;
}

void releaseSharedPool(const zr::StreamCtx* st)
{
    auto& table = poolTable();
    auto it = table.find(MemSzIndex{st->width, st->height, st->format});
    // In builds without asserts, an unknown geometry is ignored.
    assert(it != table.end() && "pool");
    if (it == table.end())
        return;
    // The count is clamped at 0 so that a surplus release cannot leave it negative for the next
    // user; the pool is cleared but neither erased nor destroyed.
    if (--it->second->users <= 0) {
        it->second->users = 0;
        BG_LOGD("~~~~~~~~~释放内存池~~~  mv=%s", st->_mv ? st->_mv->path.c_str() : "");
        it->second->fl_clear();
    }
}
