/*
 * Decides whether a bond is plotted by testing the first bid and ask level of its quote. A caller
 * sets the bond first and then asks Accept; the bond's change signal clears it, and Accept stays
 * false until the next SetSecurity. The four filters are shared, so every holder of one sees the
 * bond that was set last.
 */
#include "DVBondFilterMeta.h"

#include "DVSecurity.h"
#include "QuoteRecords.h"
#include "BondPageConstants.h"

namespace {

// A price or volume at the limit counts as an order waiting.
constexpr double LEVEL_LIMIT = 0.0001;

// Both values must reach the limit: a price of 101.5 with volume 0 fails. A value that is not a
// number compares false and fails too.
bool passes(const RTLevel& level) { return level.price >= LEVEL_LIMIT && level.volume >= LEVEL_LIMIT; }

RTData_t quoteOf(const DVSecurity& security)
{
    RTData_t quote;
    security.GetRTData(quote);
    return quote;
}

} // namespace

void DVBondFilterMeta::SetSecurity(DVSecurity* security)
{
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    // The old link is cut before the new pointer is stored, because the slot clears whichever bond
    // is current without checking which one signalled.
    if (DVSecurity* old = m_security.load()) {
        boost::signals2::connection copy = m_connection;
        old->DisconnectChanged(copy);
    }
    // Disconnecting an empty or already cut connection does nothing, so the first call needs no
    // special case.
    m_connection.disconnect();
    m_security.store(security);
    if (security)
        m_connection = security->ConnectChanged([this] { OnSecurityChanged(); });
}

void DVBondFilterMeta::OnSecurityChanged()
{
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    // The exchange takes the pointer and empties it in one step, so a repeated signal finds null
    // and skips the bond.
    if (DVSecurity* old = m_security.exchange(nullptr)) {
        boost::signals2::connection copy = m_connection;
        old->DisconnectChanged(copy);
    }
    m_connection.disconnect();
}

bool DVBondFilterMeta::BidWaiting(const DVSecurity& security) const
{
    return passes(quoteOf(security).block.stock.bid[0]);
}

bool DVBondFilterMeta::AskWaiting(const DVSecurity& security) const
{
    return passes(quoteOf(security).block.stock.ask[0]);
}

bool DVBondFilterBuyPrice::Accept() const
{
    // Read once into a local: the signal may null the member on another thread between the test
    // and the use.
    const DVSecurity* security = Security();
    return security && BidWaiting(*security);
}

bool DVBondFilterSellPrice::Accept() const
{
    const DVSecurity* security = Security();
    return security && AskWaiting(*security);
}

bool DVBondFilterBSPrice::Accept() const
{
    const DVSecurity* security = Security();
    if (!security)
        return false;
    // One copy of the quote, so both sides come from the same moment.
    RTData_t quote;
    security->GetRTData(quote);
    return passes(quote.block.stock.bid[0]) && passes(quote.block.stock.ask[0]);
}

// Reads no quote, so a bond without any waiting order passes as well.
bool DVBondFilterEvery::Accept() const { return Security() != nullptr; }

QColor DVBondFilterBuyPrice::Colour() const { return BondPageConstants::PointColour(); }
QColor DVBondFilterSellPrice::Colour() const { return BondPageConstants::PointColour(); }
QColor DVBondFilterBSPrice::Colour() const { return BondPageConstants::PointColour(); }
QColor DVBondFilterEvery::Colour() const { return BondPageConstants::PointColour(); }

DVBondFilterMeta* BondFilterByIndex(int index)
{
    // Function-local statics: built on first use, so no page can reach a
    // filter before it exists, whatever the order of static construction.
    static DVBondFilterBuyPrice buyPrice;
    static DVBondFilterSellPrice sellPrice;
    static DVBondFilterBSPrice bothPrices;
    static DVBondFilterEvery every;
    switch (index) {
    case 0: return &buyPrice;
    case 1: return &sellPrice;
    case 2: return &bothPrices;
    case 3: return &every;
    default: return nullptr;
    }
}

DVBondFilterMeta* GetBondFilter(int selector) { return BondFilterByIndex(selector); }
