#pragma once
// The shared picture pools: one pool per picture geometry for every decoding instance of that
// geometry, so frames of many clips of one size reuse each other's blocks. Callers hold the decoder
// registry's mutex (g_dec_map.mutex); an emptied pool stays for the next decoder of its geometry,
// since frames handed out may still hold its blocks.

namespace lmx {
class FLMemPool;
}
namespace zr {
struct StreamCtx;
}

lmx::FLMemPool* acquireSharedPool(const zr::StreamCtx* st);
void releaseSharedPool(const zr::StreamCtx* st);
