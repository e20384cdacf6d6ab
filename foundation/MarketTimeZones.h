#pragma once
// What the configuration holder needs of the time-zone database of the
// foreign markets, which lives with the security model above this library.
// Its owner hands it to g_GlobalConfig (SetTimeZoneDB) at start-up; the holder
// owns it from then on. Load on the GUI thread before the loops start;
// the two questions from any thread afterwards.

class MarketTimeZones
{
public:
    virtual ~MarketTimeZones() = default;

    // Reads the zone file under the application directory; false, logged,
    // when it is missing or malformed (the database stays not loaded).
    virtual bool Load() = 0;
    // Hours added to the times of that market's data, London daylight
    // saving applied.
    virtual int LondonDST(int market) const = 0;
    // Whether New York keeps daylight saving time now.
    virtual bool NewYorkDST() const = 0;
};
