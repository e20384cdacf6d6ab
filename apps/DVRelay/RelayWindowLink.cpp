/*
 * Hands out one shared pool of name pairs, built on first use.
 */
#include "RelayWindowLink.h"

namespace RelayWindowLink {

MessageDataPool<NamePair>& PairPool()
{
    static MessageDataPool<NamePair> pool;
    return pool;
}

} // namespace RelayWindowLink
