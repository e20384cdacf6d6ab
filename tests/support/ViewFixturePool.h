#pragma once
// A real security pool for the quote view tests: the stock holder loaded from
// tests/fixtures/views/app (56 securities with Chinese names) and the futures
// holder given 8 contracts, 64 in all; quotes made up per security from its
// place, so a test can compute every cell itself.
// Threads: build and use on one thread.

#include <list>
#include <memory>
#include <string>

#include "DVFutuGenInfoHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVSecurityPool.h"
#include "QuoteRecords.h"

class ViewFixturePool final
{
public:
    // REQUIRES: DV_FIXTURES names tests/fixtures (dv_add_test sets it).
    ViewFixturePool();
    ~ViewFixturePool();
    ViewFixturePool(const ViewFixturePool&) = delete;
    ViewFixturePool& operator=(const ViewFixturePool&) = delete;

    DVSecurityPool& Pool() { return *m_pool; }
    DVGeneralInfoHolder& Stocks() { return m_stocks; }
    DVFutuGenInfoHolder& Futures() { return m_futures; }

    // Every identifier: Shenzhen, Shanghai, then the futures contracts.
    const std::list<SecurityID_t>& All() const { return m_all; }
    const std::list<SecurityID_t>& StockIds() const { return m_stockIds; }
    const std::list<SecurityID_t>& FuturesIds() const { return m_futuresIds; }

    // The made-up quote of the n-th identifier of All() (stock or futures
    // layout by its market), at the minute given.
    static RTData_t QuoteFor(const SecurityID_t& id, int n, uint16_t minute);
    // Gives every security its quote (UpdateRTData).
    void FillQuotes(uint16_t minute = 600);

private:
    DVGeneralInfoHolder m_stocks;
    DVFutuGenInfoHolder m_futures;
    std::unique_ptr<DVSecurityPool> m_pool;
    std::list<SecurityID_t> m_all;
    std::list<SecurityID_t> m_stockIds;
    std::list<SecurityID_t> m_futuresIds;
};
