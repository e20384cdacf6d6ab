#pragma once
// Identifier of a security: market and code, the key of every security map.
// Market 1 is Shenzhen, 2 Shanghai, 3-26 futures and foreign markets; market 0
// with an empty code is "no security". A plain value; any thread.

#include <string>
#include <tuple>

struct SecurityID_t
{
    int market = 0;
    std::string code;

    SecurityID_t() = default;
    SecurityID_t(int marketIn, std::string codeIn) : market(marketIn), code(std::move(codeIn)) {}

    friend bool operator==(const SecurityID_t& a, const SecurityID_t& b)
    {
        return a.market == b.market && a.code == b.code;
    }
    friend bool operator!=(const SecurityID_t& a, const SecurityID_t& b) { return !(a == b); }
    friend bool operator<(const SecurityID_t& a, const SecurityID_t& b)
    {
        return std::tie(a.market, a.code) < std::tie(b.market, b.code);
    }
};
