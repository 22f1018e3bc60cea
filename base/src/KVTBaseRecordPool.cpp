/*
 * Grows and frees the chunk list that RecordPool::Take cuts records from: each new chunk heads the
 * list and becomes the source of fresh records, and Release frees every chunk, then resets the
 * pool to its record size.
 */
#include "KVTBaseRecordPool.h"

#include "KVTBaseMemory.h"

namespace kvt::base {

namespace {
constexpr size_t kFirstChunkRecords = 32;
constexpr size_t kMaxChunkRecords = 4096;
}

bool RecordPool::AddChunk()
{
    // Each chunk doubles the last: 32, 64, … up to 4,096 records, then stays at 4,096.
    const size_t records = chunks_ == nullptr ? kFirstChunkRecords
                           : chunks_->records < kMaxChunkRecords ? 2 * chunks_->records
                                                                 : kMaxChunkRecords;
    void *memory = KVTBaseMemoryMalloc(sizeof(Chunk) + records * recordSize_);
    if (memory == nullptr) {
        // Nothing has changed yet, so a failed allocation leaves the pool as it was.
        return false;
    }
    chunks_ = new (memory) Chunk{chunks_, records};
    // The records start right after the chunk's header.
    fresh_ = reinterpret_cast<unsigned char *>(chunks_ + 1);
    freshEnd_ = fresh_ + records * recordSize_;
    return true;
}

void RecordPool::Release()
{
    for (Chunk *c = chunks_; c != nullptr;) {
        // Read before the chunk it lives in is freed.
        Chunk *next = c->next;
        KVTBaseMemoryFree(c);
        c = next;
    }
    *this = RecordPool(recordSize_);
}

} // namespace kvt::base
