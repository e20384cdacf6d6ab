#pragma once
// The trading records that travel in interface bodies, as far as the channel
// needs them: the stock ones with their member kinds in declaration order
// (plain names: the broker names no field), and the futures broker API's
// plain C records, which travel as raw bytes. Reset empties the texts and
// zeroes the numbers. Plain values; any thread.

#include <cstdint>
#include <string>

struct THSZJ_t  // funds
{
    double value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0;

    void Reset() { *this = THSZJ_t(); }
};

struct THSGP_t  // a position
{
    std::string text1, text2;
    int32_t int1 = 0, int2 = 0, int3 = 0;
    double value1 = 0, value2 = 0;
    std::string text3, text4;

    void Reset() { *this = THSGP_t(); }
};

struct THSDRWT_t  // one of today's orders
{
    std::string text1, text2, text3, text4, text5;
    double value1 = 0;
    int32_t int1 = 0, int2 = 0;
    double value2 = 0;
    std::string text6, text7, text8, text9;
    int32_t int3 = 0;
    std::string text10;

    void Reset() { *this = THSDRWT_t(); }
};

struct THSCJ_t  // a deal
{
    int32_t int1 = 0;
    std::string text1, text2, text3, text4;
    int32_t int2 = 0;
    double value1 = 0, value2 = 0;
    std::string text5, text6;
    int32_t int3 = 0, int4 = 0;
    std::string text7;
    double value3 = 0, value4 = 0, value5 = 0;
    int32_t int5 = 0;
    double value6 = 0;
    std::string text8;

    void Reset() { *this = THSCJ_t(); }
};

struct THSJGD_t  // a settlement line
{
    int32_t int1 = 0;
    std::string text1, text2, text3, text4;
    int32_t int2 = 0;
    double value1 = 0, value2 = 0;
    std::string text5;
    double value3 = 0, value4 = 0, value5 = 0, value6 = 0;
    std::string text6;
    double value7 = 0;

    void Reset() { *this = THSJGD_t(); }
};

// The futures broker API's records, at their API sizes.
#include "FuturesTraderRecords.h"
