#pragma once
// A channel's block lent to one answer: while the lease is held the channel
// is not closed in this process, so the mapping stays. A writer that takes
// seconds (a large content answer) holds one from its first write to its
// last check of the lock word, and drops it before posting the reply, which
// may close the channel.
//
//   RelayBlockLease lease = attendant.LeaseBlock();
//   if (RelaySharedBlock* block = lease.Block()) { ...write...; }
//   lease.Drop();

#include <shared_mutex>
#include <utility>

struct RelaySharedBlock;

class RelayBlockLease
{
public:
    RelayBlockLease() = default;
    // A block its caller keeps mapped by other means (a test's memory).
    RelayBlockLease(RelaySharedBlock* block) : m_block(block) {}  // NOLINT(google-explicit-constructor)
    RelayBlockLease(RelaySharedBlock* block, std::shared_lock<std::shared_mutex> lock)
        : m_block(block), m_lock(std::move(lock))
    {
    }

    // Null when the channel was not open.
    RelaySharedBlock* Block() const { return m_block; }
    void Drop()
    {
        m_block = nullptr;
        if (m_lock.owns_lock())
            m_lock.unlock();
    }

private:
    RelaySharedBlock* m_block = nullptr;
    std::shared_lock<std::shared_mutex> m_lock;
};
