#pragma once
// Completes the bond database once per run: on a thread of its own it
// collects the government, corporate and separately traded bonds of both
// exchanges that the bond holder does not know, fills each from the text of
// its F10 overview item through the F10 filler, stores the record in the
// holder and the bond, and rewrites both bond files. A stop ends the pass
// before the next bond, and a pass stopped early writes no file.
//
// Threads: Start and Stop from the owner's thread; everything else runs on
// the bond thread. Its F10 requests share the quote connection under its lock.

#include <list>

#include "ELThread.h"
#include "SecurityID_t.h"

class DVBlockInfoParser;
class DVBondInfoHolder;
class DVF10Filler;
class DVGeneralInfoHolder;
class SecurityPoolAccess;

class DVUnBondFiller final : public ELThread
{
public:
    // REQUIRES: the five outlive the thread; the pool is the F10 filler's own.
    DVUnBondFiller(DVBondInfoHolder* bondHolder, SecurityPoolAccess* pool, const DVGeneralInfoHolder* genInfoHolder,
                   const DVBlockInfoParser* blockParser, DVF10Filler* f10Filler);
    ~DVUnBondFiller() override;

    // One pass over the unknown bonds; the thread then ends.
    void Run() override;

    // The bonds of kinds 8, 9 and 10 of the market that the holder lacks.
    void CollectUnfilledBonds(int market, std::list<SecurityID_t>& out) const;
    // The listed securities of the market's predefined block of the kind.
    void CollectBondsOfKind(std::list<SecurityID_t>& out, int market, int kind) const;
    // True when the record came out complete. An identifier whose security is
    // not a bond is skipped before anything is asked (logged).
    bool FillOne(const SecurityID_t& id);

private:
    DVBondInfoHolder* const m_bondHolder;
    SecurityPoolAccess* const m_pool;
    const DVGeneralInfoHolder* const m_genInfoHolder;
    const DVBlockInfoParser* const m_blockParser;
    DVF10Filler* const m_f10Filler;
};
