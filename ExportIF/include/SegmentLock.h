#pragma once
// The segment lock of a channel: a word in shared memory holding the process
// id of the process for whom the lock is held (the client that took it for a
// request, or the client a reply or push is for). Taken by compare-and-swap,
// waited on with a futex; a release names the holder, so a late release by
// someone else does nothing. Any thread of any process of the user.

#include <cstdint>

#include "RelaySharedBlock.h"

namespace SegmentLock {

// Stands for a client that did not tell its process id.
constexpr uint32_t UNKNOWN_HOLDER = 0xFFFFFFFFu;

// Takes the lock for `holder` (not 0), waiting at most timeoutMs (0: no wait).
bool Take(SegmentLockWord& lock, uint32_t holder, uint32_t forId, int timeoutMs);
// Frees the lock when `holder` holds it; false, and nothing changed, otherwise.
bool Release(SegmentLockWord& lock, uint32_t holder);
// Hands the lock from `from` to `to` in one step; false when `from` no longer holds it.
bool TakeOver(SegmentLockWord& lock, uint32_t from, uint32_t to, uint32_t forId);
// The holder now; 0 when free.
uint32_t Holder(const SegmentLockWord& lock);

// The lock also changes hands through another process: a message sent while
// holding it hands it over, and one received may bring it. The thread
// sanitizer sees only this process, so these mark such steps for it (and do
// nothing in other builds): every send is a release, every receive an
// acquire, as are Release and a successful Take.
void NoteSent(SegmentLockWord& lock);
void NoteReceived(SegmentLockWord& lock);

} // namespace SegmentLock
