// Records of one size for one container (hash table entries, tree nodes),
// cut from chunks of tracked memory: taking a record pops the list of records
// given back or moves a mark through the newest chunk, and giving one back
// pushes it on that list. No call searches, and records taken one after the
// other lie next to each other. Chunks grow from 32 records to 4,096 and go
// back to tracked memory only when the whole pool is released, so the
// storage of a container's records only grows, as a hash table's bucket
// array does.
#ifndef KVT_BASE_RECORD_POOL_H
#define KVT_BASE_RECORD_POOL_H

#include <cstddef>
#include <new>

namespace kvt::base {

class RecordPool {
public:
    // recordSize: a multiple of 8, at least the size of a pointer.
    explicit constexpr RecordPool(size_t recordSize) : recordSize_(recordSize) {}

    // A record of raw storage; null when memory is short (the pool is then
    // unchanged).
    void *Take()
    {
        if (given_ != nullptr) {
            void *record = given_;
            given_ = given_->next;
            return record;
        }
        if (fresh_ == freshEnd_ && !AddChunk()) {
            return nullptr;
        }
        void *record = fresh_;
        fresh_ += recordSize_;
        return record;
    }

    // Takes back a record of this pool.
    void Give(void *record)
    {
        given_ = new (record) Given{given_};
    }

    // Gives every chunk back; the pool is empty afterwards.
    void Release();

private:
    struct Given {
        Given *next;
    };
    struct Chunk {
        Chunk *next;
        size_t records;  // keeps the records that follow 16-byte aligned
    };
    bool AddChunk();

    size_t recordSize_;
    Chunk *chunks_ = nullptr;
    Given *given_ = nullptr;
    unsigned char *fresh_ = nullptr;     // the newest chunk's first unused record
    unsigned char *freshEnd_ = nullptr;
};

// A container's public record with the pool of its records right behind it,
// in one allocation: the caller's pointer to the public record leads to the
// pool as well.
template <typename Public, typename Record>
struct WithRecordPool {
    Public record;
    RecordPool pool{sizeof(Record)};

    static RecordPool &PoolOf(Public *record)
    {
        static_assert(offsetof(WithRecordPool, record) == 0);
        return reinterpret_cast<WithRecordPool *>(record)->pool;
    }
};

} // namespace kvt::base

#endif
