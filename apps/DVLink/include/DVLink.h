/* DVLink: calls into a running Drovane terminal from another program.
 *
 * Link with -lDVLink, call DV_Link() once, then any request below; every
 * call is one request to the terminal and returns one of the codes 0 to 12
 * (DV_GetErrorInfo gives their texts). DV_UnLink() ends the link.
 *
 * Binary layout: every record below is byte for byte what the terminal
 * library writes; each size and offset is asserted. Wide texts are UTF-16
 * (char16_t), narrow texts GB2312. On this platform DV_SelfDBBuffer's text
 * pointer is an 8-byte word at byte 67,108,880 (record size 67,108,888), and
 * natural alignment rounds DV_BondInfo to 336 bytes, of which the library
 * writes the first 332.
 *
 * Threads: requests may come from any thread; requests that share a reply
 * (see the documentation) are served one after another. DV_Link and
 * DV_UnLink are to be called from one thread. A refresh callback runs on the
 * library's receive thread and must return quickly.
 *
 * C11 and C++. */
#ifndef DVLINK_H
#define DVLINK_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
/* The checks near the end of the header are written once with this macro and compile in both
   languages. In C++ it maps to the keyword static_assert, in C11 to _Static_assert. */
#define DVLINK_STATIC_ASSERT(c, m) static_assert(c, m)
/* A fixed 16-bit unit, since wchar_t is 4 bytes on many non-Windows platforms. There a field such
   as text2[128] would take 512 bytes instead of 256, and every later offset would move. */
typedef char16_t DV_WChar;
extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#define DVLINK_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t DV_WChar;
#endif

#if defined(DVLINK_BUILDING)
/* Only the library's own build defines DVLINK_BUILDING. It keeps these functions exported even
   when the rest is compiled with hidden visibility; a program that merely includes the header gets
   an empty macro. */
#define DVLINK_API __attribute__((visibility("default")))
#else
#define DVLINK_API
#endif

/* Return codes. */
enum {
    /* Must stay zero: callers compare each result with DV_OK, and DV_IsLinked answers with the
       same value while the link holds. */
    DV_OK = 0,
    DV_ERR_NULL_POINTER = 1,
    /* The stock tab also uses this code by itself, without a request, when the account field is
       left empty, so that the failure is shown in the same way as a refused login. */
    DV_ERR_PARAMETER = 2,
    DV_ERR_NOT_RUNNING = 3,
    DV_ERR_NOT_LINKED = 4,
    DV_ERR_FAILED = 5,
    DV_ERR_MARKET = 6,
    DV_ERR_STOCK_ONLY = 7,
    DV_ERR_FUTURES_ONLY = 8,
    DV_ERR_NO_ID = 9,
    DV_ERR_TRADE = 10,
    DV_ERR_NOT_SUPPORTED = 11,
    DV_ERR_UNDEFINED = 12
};

/* A security: market 1 Shenzhen, 2 Shanghai, above 2 futures and others,
 * 0 none; code zero-filled, not terminated when six characters long. */
typedef struct DV_SecurityID {
    int32_t market;
    /* A full code such as "600000" fills all six bytes and leaves no terminator, so read or
       compare it with a bound of 6. Shorter codes end in zero bytes. */
    char code[6];
    /* Brings 4 + 6 = 10 bytes up to 12, the step between entries when an array of securities is
       passed. Zero-initialise the record so that these bytes are defined too. */
    char pad[2];
} DV_SecurityID;

/* A real-time quote. The tail follows the stock layout for markets 1 and 2,
 * the futures layout above. */
typedef struct DV_RtData {
    /* Also selects the union member to read at the end of the record: tail.stock for 1 and 2,
       tail.futures above 2. */
    int32_t market;
    char code[6];
    /* The first ten bytes are market and code; six more put lastPrice at 16, where a double is
       aligned. */
    char pad10[6];
    double lastPrice, openPrice, highPrice, lowPrice, bidPrice;
    double askPrice, volume, curVolume, buyVolume, sellVolume;
    /* For example, 570 means 09:30, because 9 * 60 + 30 = 570. */
    int16_t time; /* minute of the day */
    /* The odd-looking length fills the space from byte 98 to 136, so the doubles that follow need
       no further padding. */
    char timeText[38];
    double refPrice;  /* stock: previous close */
    double refPrice2; /* stock: amount */
    /* Both layouts begin at byte 152. The stock one sets the size, 192 bytes, which makes every
       record 344 bytes long whatever its market, so an array may mix stocks and futures. */
    union {
        struct {
            int16_t updateCounter;
            char pad154[6];
            double value24;
            /* Price and volume alternate: level n, counted from 0, has its price at index 2 * n
               and its volume at 2 * n + 1. The third level is therefore bid[4] and bid[5]; ask is
               laid out alike. */
            double bid[10]; /* five pairs of price and volume */
            double ask[10];
            double value224;
            int16_t value232;
            char pad338[2];
            int32_t direction;
        } stock;
        struct {
            /* Overlays updateCounter, its padding and nothing else of the stock layout. Reading it
               for market 1 or 2 would turn those unrelated bytes into a meaningless double. */
            double openInterest;
        } futures;
    } tail;
} DV_RtData;

/* One K-line bar. */
typedef struct DV_KData {
    int32_t date; /* futures: the trading date */
    /* Moves the first price to byte 8. The five prices and volumes then run to byte 48, where
       amount begins. */
    char pad4[4];
    double open, high, low, close, volume;
    double amount;
    double refPrice;    /* futures */
    /* Holds the bar's calendar time apart from the trading date above; the two can differ, as a
       night session may count towards the next trading day. */
    int32_t dateTime[5]; /* futures: year, month, day, hour, minute */
    char pad84[4];
} DV_KData;

/* One time-share point. */
typedef struct DV_TSPData {
    double price;
    double average;
    int32_t volume;
    /* This padding must be spelled out. Without it the compiler would place totalVolume at 20 and
       openInterest at 24, yet askPrice would still land on 32 and the size would still be 48, so
       only the offset checks would notice. */
    char pad20[4];
    int32_t totalVolume;  /* futures */
    int32_t openInterest; /* futures */
    double askPrice;      /* futures */
    double bidPrice;      /* futures */
} DV_TSPData;

/* One tick detail. */
typedef struct DV_TDPData {
    double price;
    int32_t volume;
    int16_t time;
    char pad14[2];
    /* A stock tick uses just the first four of these twelve bytes. For a futures tick the same
       four bytes are futures[0], the total volume, so check the market before reading direction. */
    union {
        int32_t direction;   /* stock */
        int32_t futures[3];  /* total volume, open interest, its change */
    } tail;
    /* The union ends at byte 28; four more bytes reach 32, the multiple of 8 that the leading
       double requires between array entries. */
    char pad28[4];
} DV_TDPData;

/* One capital change. */
typedef struct DV_GBBQData {
    int32_t date;
    char kind;
    /* Aligns the floats at byte 8, since kind takes only byte 4. */
    char pad5[3];
    float values[4];
} DV_GBBQData;

/* Basic financial data, as the terminal holds it. */
typedef struct DV_DBFData {
    int32_t integer1;
    char pad4[4];
    /* Thirty doubles from byte 8 end at 8 + 30 * 8 = 248, where the two shorts follow directly. */
    double values[30];
    int16_t short1, short2;
    int32_t reportMonth;
    int32_t integer2;
    char pad260[4];
} DV_DBFData;

/* Bond information; name empty when longer than 14 characters. */
typedef struct DV_BondInfo {
    DV_WChar name[128];
    int32_t category;
    int32_t status;
    double values[6]; /* tax rate, issue price, issue quantity, redemption, coupon, base rate */
    int32_t calcType;
    int32_t payType;
    /* The array ends at byte 332, and the alignment of the doubles adds the last four bytes. Those
       keep whatever the caller had there, so zero the record first if it will be compared or
       stored as raw bytes. */
    int32_t dates[3]; /* issue, listing, maturity: yyyymmdd */
} DV_BondInfo;

/* A form's content; the caller sets textCapacity and text. */
typedef struct DV_SelfDBBuffer {
    uint32_t textCapacity; /* in UTF-16 units */
    /* These cells take 65536 * 256 * 4 = 67,108,864 bytes, 64 MiB. A local variable of this type
       would overflow an ordinary stack, so allocate the record on the heap or make it static. */
    uint32_t cells[65536][256];
    uint32_t rowCount;
    uint32_t columnCount;
    /* columnCount ends at 67,108,876; four bytes bring the pointer to a multiple of 8. */
    char pad[4];
    /* The memory belongs to the caller and needs textCapacity * 2 bytes. The size check holds only
       with 8-byte pointers: with 4-byte ones the record would end four bytes earlier and the
       header would not compile. */
    DV_WChar* text;
} DV_SelfDBBuffer;

/* Stock trading records. */
typedef struct DV_THSFunds {
    /* The stock tab shows values[0] as the balance, values[1] as the available funds and values[4]
       as the market value; it leaves the other two out. */
    double values[5];
} DV_THSFunds;

/* The field names give only type and position. The stock tab's columns show their use: text1 is
   the code, text2 the name, int1 the amount held, int2 the sellable part, value1 the cost and
   value2 the value. */
typedef struct DV_THSPosition {
    char text1[128];
    DV_WChar text2[128];
    int32_t int1, int2, int3;
    char pad396[4];
    double value1, value2;
    DV_WChar text3[128];
    char text4[128];
} DV_THSPosition;

/* The stock tab shows text3 as the code, text4 as the name, text5 as the side, value1 as the price
   and text8 as the state. The narrow and wide texts are converted differently, so a new column has
   to follow the field's type. */
typedef struct DV_THSOrder {
    char text1[128];
    /* The contract number. To cancel, the stock tab passes this text back to DV_STraderWithDraw as
       orderNo, together with the security built from text3. */
    char text2[128];
    char text3[128];
    DV_WChar text4[128];
    DV_WChar text5[128];
    double value1;
    /* int1 is the amount ordered and int2 the amount filled. The stock tab counts an order as open
       while int2 is below int1 and text10 is not "1": with 1000 ordered and 300 filled it is open,
       with 1000 filled it is not. */
    int32_t int1, int2;
    /* The fill price, which the stock tab leaves blank while int2 is 0. */
    double value2;
    DV_WChar text6[128];
    char text7[128];
    DV_WChar text8[128];
    char text9[128];
    int32_t int3;
    /* Starts at 1692, which is enough for 2-byte units though not for a double. It ends at 1948,
       and the padding below completes the multiple of 8. */
    DV_WChar text10[128];
    char pad1948[4];
} DV_THSOrder;

/* Shared by DV_STraderRequire_DRCJ and DV_STraderRequire_LSCJ, so a change of layout affects both
   calls. */
typedef struct DV_THSDeal {
    int32_t int1;
    char text1[128];
    char text2[128];
    DV_WChar text3[128];
    DV_WChar text4[128];
    int32_t int2;
    double value1, value2;
    DV_WChar text5[128];
    char text6[128];
    int32_t int3, int4;
    DV_WChar text7[128];
    double value3, value4, value5;
    int32_t int5;
    /* int5 ends at 1468 and value6 has to start at 1472. */
    char pad1468[4];
    double value6;
    DV_WChar text8[128];
} DV_THSDeal;

/* Matches DV_THSDeal up to value2 and then parts from it: text5 is narrow here and 128 bytes long,
   but wide and 256 bytes long there. The two records cannot be cast to one another. */
typedef struct DV_THSSettlement {
    int32_t int1;
    char text1[128];
    char text2[128];
    DV_WChar text3[128];
    DV_WChar text4[128];
    int32_t int2;
    double value1, value2;
    char text5[128];
    double value3, value4, value5, value6;
    DV_WChar text6[128];
    double value7;
} DV_THSSettlement;

/* Futures broker records, as the terminal's futures trading connector
 * delivers them (texts GB2312, zero-terminated; Reserved bytes pad each
 * record to its size). Order status: '0' all traded, '3' queueing, '5'
 * cancelled; direction '0' buy, '1' sell; position direction '2' long,
 * '3' short. */
typedef struct DV_ThostMaxOrderVolume {
    /* The three texts and three flags take 58 bytes. The compiler adds two so that MaxVolume sits
       at 60, giving 64 without a Reserved field. */
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char Direction;
    char OffsetFlag;
    char HedgeFlag;
    int32_t MaxVolume;
} DV_ThostMaxOrderVolume;

typedef struct DV_ThostOrder {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char OrderRef[13];
    char UserID[16];
    char OrderPriceType;
    char Direction;
    /* An array here, while DV_ThostTrade has a single OffsetFlag character; comparing the two
       means taking an element of this one. */
    char CombOffsetFlag[5];
    char CombHedgeFlag[5];
    double LimitPrice;
    int32_t VolumeTotalOriginal;
    char TimeCondition;
    char VolumeCondition;
    int32_t MinVolume;
    char ContingentCondition;
    char ForceCloseReason;
    int32_t IsAutoSuspend;
    int32_t RequestID;
    int32_t FrontID;
    int32_t SessionID;
    char ExchangeID[9];
    char OrderSysID[21];
    /* A character, not a number: compare it with '0', whose value is 48. A test against 0 would
       never match an order that has fully traded. */
    char OrderStatus;
    /* Room for 80 bytes and the terminator, which is 40 Chinese characters at two bytes each in
       GB2312. */
    char StatusMsg[81];
    int32_t VolumeTraded;
    int32_t VolumeTotal;
    int32_t BrokerOrderSeq;
    char TradingDay[9];
    char InsertDate[9];
    char InsertTime[9];
    char CancelTime[9];
    char Reserved[272];
} DV_ThostOrder;

typedef struct DV_ThostTrade {
    char BrokerID[11];
    char InvestorID[13];
    char InstrumentID[31];
    char OrderRef[13];
    char UserID[16];
    char ExchangeID[9];
    char TradeID[21];
    char Direction;
    /* Same width as OrderSysID in DV_ThostOrder, so the two can be compared directly to find the
       order behind a trade. */
    char OrderSysID[21];
    char OffsetFlag;
    char HedgeFlag;
    double Price;
    int32_t Volume;
    char TradeDate[9];
    char TradeTime[9];
    char TradingDay[9];
    int32_t BrokerOrderSeq;
    char Reserved[132];
} DV_ThostTrade;

typedef struct DV_ThostInvestorPosition {
    char InstrumentID[31];
    char BrokerID[11];
    char InvestorID[13];
    /* Uses other codes than an order's Direction, so do not copy it into one. Closing a long
       position, '2' here, takes a sell order, '1' there. */
    char PosiDirection;
    char HedgeFlag;
    char PositionDate;
    int32_t YdPosition;
    int32_t Position;
    int32_t LongFrozen;
    int32_t ShortFrozen;
    double PositionCost;
    double OpenCost;
    double UseMargin;
    double Commission;
    double CloseProfit;
    double PositionProfit;
    double PreSettlementPrice;
    double SettlementPrice;
    char TradingDay[9];
    int32_t OpenVolume;
    int32_t CloseVolume;
    char Reserved[140];
} DV_ThostInvestorPosition;

typedef struct DV_ThostTradingAccount {
    char BrokerID[11];
    char AccountID[13];
    /* The two texts above take exactly 24 bytes, so the twelve doubles start aligned with no gap. */
    double PreBalance;
    double Deposit;
    double Withdraw;
    double FrozenMargin;
    double FrozenCommission;
    double CurrMargin;
    double Commission;
    double CloseProfit;
    double PositionProfit;
    double Balance;
    double Available;
    double WithdrawQuota;
    char TradingDay[9];
    char Reserved[119];
} DV_ThostTradingAccount;

typedef struct DV_ThostInvestor {
    char InvestorID[13];
    char BrokerID[11];
    char InvestorGroupID[13];
    char InvestorName[81];
    char IdentifiedCardType;
    char IdentifiedCardNo[51];
    int32_t IsActive;
    char Telephone[41];
    char Address[101];
    char OpenDate[9];
    char Mobile[41];
    char Reserved[16];
} DV_ThostInvestor;

typedef struct DV_ThostInstrumentMarginRate {
    char InstrumentID[31];
    char InvestorRange;
    char BrokerID[11];
    char InvestorID[13];
    char HedgeFlag;
    double LongMarginRatioByMoney;
    double LongMarginRatioByVolume;
    double ShortMarginRatioByMoney;
    double ShortMarginRatioByVolume;
    int32_t IsRelative;
    /* Fills the last four bytes after IsRelative, which ends at 100, up to 104. */
    char Reserved[4];
} DV_ThostInstrumentMarginRate;

typedef struct DV_ThostInstrumentCommissionRate {
    char InstrumentID[31];
    char InvestorRange;
    char BrokerID[11];
    char InvestorID[13];
    /* The fields before this end at 56, a multiple of 8, and six doubles make 104. The record
       therefore has neither gaps nor a Reserved field. */
    double OpenRatioByMoney;
    double OpenRatioByVolume;
    double CloseRatioByMoney;
    double CloseRatioByVolume;
    double CloseTodayRatioByMoney;
    double CloseTodayRatioByVolume;
} DV_ThostInstrumentCommissionRate;

typedef struct DV_ThostInstrument {
    char InstrumentID[31];
    char ExchangeID[9];
    char InstrumentName[21];
    char ProductID[31];
    char ProductClass;
    int32_t DeliveryYear;
    int32_t DeliveryMonth;
    int32_t MaxLimitOrderVolume;
    int32_t MinLimitOrderVolume;
    int32_t VolumeMultiple;
    double PriceTick;
    char OpenDate[9];
    char ExpireDate[9];
    int32_t IsTrading;
    double LongMarginRatio;
    double ShortMarginRatio;
    double UpperLimitPrice;
    double LowerLimitPrice;
    char Reserved[48];
} DV_ThostInstrument;

typedef struct DV_ThostInvestorPositionDetail {
    char InstrumentID[31];
    char BrokerID[11];
    char InvestorID[13];
    char HedgeFlag;
    char Direction;
    char OpenDate[9];
    char TradeID[21];
    int32_t Volume;
    double OpenPrice;
    char TradingDay[9];
    char ExchangeID[9];
    double CloseProfitByDate;
    double PositionProfitByDate;
    double Margin;
    int32_t CloseVolume;
    double CloseAmount;
    /* The compiler puts gaps before Volume, OpenPrice, CloseProfitByDate and CloseAmount. When a
       field is added, recompute the offsets and shorten this array so that the total stays 264. */
    char Reserved[96];
} DV_ThostInvestorPositionDetail;

/* For the futures records only the total size is checked. Swapping two fields of equal size still
   compiles and would silently exchange their values, so keep the declared order. */
DVLINK_STATIC_ASSERT(sizeof(DV_ThostMaxOrderVolume) == 64, "DV_ThostMaxOrderVolume size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostOrder) == 568, "DV_ThostOrder size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostTrade) == 320, "DV_ThostTrade size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInvestorPosition) == 304, "DV_ThostInvestorPosition size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostTradingAccount) == 248, "DV_ThostTradingAccount size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInvestor) == 384, "DV_ThostInvestor size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInstrumentMarginRate) == 104, "DV_ThostInstrumentMarginRate size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInstrumentCommissionRate) == 104, "DV_ThostInstrumentCommissionRate size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInstrument) == 232, "DV_ThostInstrument size");
DVLINK_STATIC_ASSERT(sizeof(DV_ThostInvestorPositionDetail) == 264, "DV_ThostInvestorPositionDetail size");

/* The callback receives only kind and no user pointer, so its state must be reachable from a
   static or global. In C++ a lambda fits only without captures, and no exception may leave it. */
typedef void (*DV_RtFreshCallback)(int kind);

/* Link. */
DVLINK_API int DV_Link(void);
/* Log out of trading sessions first. The trader destroys its window, whose stock tab logs out in
   its destructor, before it calls this. */
DVLINK_API int DV_UnLink(void);
DVLINK_API const char* DV_GetErrorInfo(int code);
/* 0 while the link to the terminal holds, 4 once it is gone (the terminal
 * ended or was never linked); asks the terminal nothing, so it may be
 * polled. */
DVLINK_API int DV_IsLinked(void);

/* Market data. */
DVLINK_API int DV_GetName(DV_SecurityID security, DV_WChar* name, unsigned int len);
DVLINK_API int DV_GetRtData(DV_SecurityID security, DV_RtData* out);
/* Both arrays must have room for count entries. Each record carries its own market and code, by
   which a result can be matched to its request. */
DVLINK_API int DV_GetRtDataMulti(const DV_SecurityID* securities, DV_RtData* out, int count);
/* maxCount is a number of records, not bytes. gotCount is unsigned here but a signed int in the
   trading calls, so the same variable cannot serve both. */
DVLINK_API int DV_GetKData(DV_SecurityID security, DV_KData* out, unsigned int maxCount, int period, char refresh,
                           char option, unsigned int* gotCount);
DVLINK_API int DV_GetTSPData(DV_SecurityID security, int day, char refresh, DV_TSPData* out, unsigned int maxCount,
                             unsigned int* gotCount);
DVLINK_API int DV_GetTDPData(DV_SecurityID security, char refresh, DV_TDPData* out, unsigned int maxCount,
                             unsigned int* gotCount);
DVLINK_API int DV_GetGBBQ(DV_SecurityID security, DV_GBBQData* out, unsigned int maxCount, unsigned int* gotCount);
DVLINK_API int DV_GetBaseDB(DV_SecurityID security, DV_DBFData* out);
DVLINK_API int DV_GetBondInfo(DV_SecurityID security, DV_BondInfo* out);
DVLINK_API int DV_GetSelfDB(const char* server, const DV_WChar* workbook, const DV_WChar* worksheet,
                            DV_SelfDBBuffer* buffer);
DVLINK_API int DV_GetFurServerTime(int* time);

/* Monitors, notices, blocks, window control. */
DVLINK_API int DV_AddMonitor(const DV_SecurityID* securities, unsigned int count);
DVLINK_API int DV_DelMonitor(const DV_SecurityID* securities, unsigned int count);
DVLINK_API int DV_RegiRtFresh(DV_RtFreshCallback callback);
DVLINK_API int DV_RegiInterFun(void);
DVLINK_API int DV_IsRtFreshed(int kind);
DVLINK_API int DV_AddToBlock(int kind, const DV_WChar* block, const DV_SecurityID* securities, unsigned int count);
DVLINK_API int DV_DelFromBlock(int kind, const DV_WChar* block, const DV_SecurityID* securities, unsigned int count);
DVLINK_API int DV_GetCodeList_Block(int kind, const DV_WChar* block, DV_SecurityID* out, unsigned int maxCount,
                                    unsigned int* gotCount);
DVLINK_API int DV_GetCodeList_RegexCode(int market, const DV_WChar* pattern, DV_SecurityID* out,
                                        unsigned int maxCount, unsigned int* gotCount);
DVLINK_API int DV_GetCodeList_RegexName(int market, const DV_WChar* pattern, DV_SecurityID* out,
                                        unsigned int maxCount, unsigned int* gotCount);
DVLINK_API int DV_GetGUIPage(int* page, DV_SecurityID* security);
DVLINK_API int DV_SetGUIPage(int page, DV_SecurityID security);
DVLINK_API int DV_SetHisTSPPage(int day, DV_SecurityID security);
DVLINK_API int DV_SetNotice(const DV_WChar* text);
DVLINK_API int DV_AppendLog(const DV_WChar* title, const DV_WChar* text);
DVLINK_API int DV_SendAdvice(const DV_WChar* recipient, const DV_WChar* title, const DV_WChar* text);
DVLINK_API int DV_PlaySound(const DV_WChar* file);
DVLINK_API int DV_GetID_KB(int x, int y, int kind, DV_SecurityID* out);

/* Stock trading. */
DVLINK_API int DV_STraderLogin(const char* server, const char* account, const char* third, const char* password,
                               int* handle);
/* The stock tab keeps 0 for "no session" and skips this call then. It also resets its handle to 0
   when the terminal ends, because the session ended with it. */
DVLINK_API int DV_STraderLogout(int handle);
/* Fills one funds record and up to maxCount positions in a single request. At 800 bytes a
   position, 1000 rows need 800,000 bytes, so a large array is better kept off the stack. */
DVLINK_API int DV_STraderRequire_ZJGP(int handle, DV_THSFunds* funds, DV_THSPosition* positions,
                                      unsigned int maxCount, int* gotCount);
DVLINK_API int DV_STraderRequire_DRWT(int handle, DV_THSOrder* out, unsigned int maxCount, int* gotCount);
DVLINK_API int DV_STraderRequire_LSCJ(int handle, int fromDate, int toDate, DV_THSDeal* out, unsigned int maxCount,
                                      int* gotCount);
/* maxCount is a signed int here but unsigned in the neighbouring requests, which matters when they
   are called through one function pointer type or template. */
DVLINK_API int DV_STraderRequire_DRCJ(int handle, DV_THSDeal* out, int maxCount, int* gotCount);
DVLINK_API int DV_STraderRequire_JGD(int handle, int fromDate, int toDate, DV_THSSettlement* out,
                                     unsigned int maxCount, int* gotCount);
/* The price is a float, so 1234.56 is sent as about 1234.56006. That still rounds to the same two
   decimals, but do not compare it for equality with the double it came from. */
DVLINK_API int DV_STraderBuy(int handle, DV_SecurityID security, float price, int amount);
DVLINK_API int DV_STraderSell(int handle, DV_SecurityID security, float price, int amount);
DVLINK_API int DV_STraderWithDraw(int handle, DV_SecurityID security, const char* orderNo);
/* Takes no handle, so the text cannot be requested for a particular session; with several logins,
   fetch it before making another trading call. */
DVLINK_API int DV_STraderLastError(DV_WChar* text, unsigned int len);

/* Futures trading. */
DVLINK_API int DV_FTraderLogin(const char* host, const char* port, const char* broker, const char* investor,
                               const char* password, int* handle);
DVLINK_API int DV_FTraderLogout(int handle);
/* The flags are characters such as '0' for buy, not small integers. The price is a double, unlike
   the float of the stock orders. */
DVLINK_API int DV_FTrader_OrderInsert(int handle, const char* instrument, char direction, char offsetFlag,
                                      char hedgeFlag, double price, int volume);
/* Names the order by an int, whereas a stock cancellation needs the security and the contract
   text. */
DVLINK_API int DV_FTrader_OrderAction(int handle, int order);
DVLINK_API int DV_FTrader_QryMaxOrderVolume(int handle, const char* instrument, char direction, char offsetFlag,
                                            char hedgeFlag, DV_ThostMaxOrderVolume* out);
DVLINK_API int DV_FTrader_QryOrder(int handle, DV_ThostOrder* out, unsigned int maxCount, int* gotCount);
DVLINK_API int DV_FTrader_QryTrade(int handle, DV_ThostTrade* out, unsigned int maxCount, int* gotCount);
DVLINK_API int DV_FTrader_QryInvestorPosition(int handle, DV_ThostInvestorPosition* out, unsigned int maxCount,
                                              int* gotCount);
DVLINK_API int DV_FTrader_QryInvestorPositionDetail(int handle, DV_ThostInvestorPositionDetail* out,
                                                    unsigned int maxCount, int* gotCount);
DVLINK_API int DV_FTrader_QryTradingAccount(int handle, DV_ThostTradingAccount* out);
DVLINK_API int DV_FTrader_QryInvestor(int handle, DV_ThostInvestor* out);
DVLINK_API int DV_FTrader_QryInstrumentMarginRate(int handle, const char* instrument, char hedgeFlag,
                                                  DV_ThostInstrumentMarginRate* out);
DVLINK_API int DV_FTrader_QryInstrumentCommissionRate(int handle, const char* instrument,
                                                      DV_ThostInstrumentCommissionRate* out);
DVLINK_API int DV_FTrader_QryInstrument(int handle, const char* instrument, DV_ThostInstrument* out);
DVLINK_API int DV_FTrader_QrySettlementInfo(int handle, const char* tradingDay, DV_WChar* text, unsigned int len,
                                            int* gotLen);
DVLINK_API int DV_FTrader_QryNotice(int handle, DV_WChar* text, unsigned int len, int* gotLen);

/* Layout checks. */
DVLINK_STATIC_ASSERT(sizeof(DV_SecurityID) == 12 && offsetof(DV_SecurityID, code) == 4, "DV_SecurityID");
DVLINK_STATIC_ASSERT(sizeof(DV_RtData) == 344, "DV_RtData size");
/* These offsets catch changes that leave the size alone, such as swapping timeText with fields of
   the same total length. */
DVLINK_STATIC_ASSERT(offsetof(DV_RtData, lastPrice) == 16 && offsetof(DV_RtData, time) == 96 &&
                         offsetof(DV_RtData, timeText) == 98 && offsetof(DV_RtData, refPrice) == 136 &&
                         offsetof(DV_RtData, refPrice2) == 144 && offsetof(DV_RtData, tail) == 152,
                     "DV_RtData offsets");
DVLINK_STATIC_ASSERT(offsetof(DV_RtData, tail.stock.value24) == 160 && offsetof(DV_RtData, tail.stock.bid) == 168 &&
                         offsetof(DV_RtData, tail.stock.ask) == 248 &&
                         offsetof(DV_RtData, tail.stock.value224) == 328 &&
                         offsetof(DV_RtData, tail.stock.value232) == 336 &&
                         offsetof(DV_RtData, tail.stock.direction) == 340 &&
                         offsetof(DV_RtData, tail.futures.openInterest) == 152,
                     "DV_RtData tail offsets");
DVLINK_STATIC_ASSERT(sizeof(DV_KData) == 88 && offsetof(DV_KData, open) == 8 && offsetof(DV_KData, amount) == 48 &&
                         offsetof(DV_KData, refPrice) == 56 && offsetof(DV_KData, dateTime) == 64,
                     "DV_KData");
DVLINK_STATIC_ASSERT(sizeof(DV_TSPData) == 48 && offsetof(DV_TSPData, volume) == 16 &&
                         offsetof(DV_TSPData, totalVolume) == 24 && offsetof(DV_TSPData, openInterest) == 28 &&
                         offsetof(DV_TSPData, askPrice) == 32 && offsetof(DV_TSPData, bidPrice) == 40,
                     "DV_TSPData");
DVLINK_STATIC_ASSERT(sizeof(DV_TDPData) == 32 && offsetof(DV_TDPData, volume) == 8 &&
                         offsetof(DV_TDPData, time) == 12 && offsetof(DV_TDPData, tail) == 16,
                     "DV_TDPData");
DVLINK_STATIC_ASSERT(sizeof(DV_GBBQData) == 24 && offsetof(DV_GBBQData, kind) == 4 &&
                         offsetof(DV_GBBQData, values) == 8,
                     "DV_GBBQData");
DVLINK_STATIC_ASSERT(sizeof(DV_DBFData) == 264 && offsetof(DV_DBFData, values) == 8 &&
                         offsetof(DV_DBFData, short1) == 248 && offsetof(DV_DBFData, short2) == 250 &&
                         offsetof(DV_DBFData, reportMonth) == 252 && offsetof(DV_DBFData, integer2) == 256,
                     "DV_DBFData");
/* The sum of the fields is 332; 336 includes the compiler's tail padding, so a packed version of
   the record would fail here. */
DVLINK_STATIC_ASSERT(sizeof(DV_BondInfo) == 336 && offsetof(DV_BondInfo, category) == 256 &&
                         offsetof(DV_BondInfo, status) == 260 && offsetof(DV_BondInfo, values) == 264 &&
                         offsetof(DV_BondInfo, calcType) == 312 && offsetof(DV_BondInfo, payType) == 316 &&
                         offsetof(DV_BondInfo, dates) == 320,
                     "DV_BondInfo");
DVLINK_STATIC_ASSERT(offsetof(DV_SelfDBBuffer, cells) == 4 && offsetof(DV_SelfDBBuffer, rowCount) == 67108868 &&
                         offsetof(DV_SelfDBBuffer, columnCount) == 67108872 &&
                         offsetof(DV_SelfDBBuffer, text) == 67108880 && sizeof(DV_SelfDBBuffer) == 67108888,
                     "DV_SelfDBBuffer");
DVLINK_STATIC_ASSERT(sizeof(DV_THSFunds) == 40, "DV_THSFunds");
DVLINK_STATIC_ASSERT(sizeof(DV_THSPosition) == 800 && offsetof(DV_THSPosition, text2) == 128 &&
                         offsetof(DV_THSPosition, int1) == 384 && offsetof(DV_THSPosition, value1) == 400 &&
                         offsetof(DV_THSPosition, text3) == 416 && offsetof(DV_THSPosition, text4) == 672,
                     "DV_THSPosition");
DVLINK_STATIC_ASSERT(sizeof(DV_THSOrder) == 1952 && offsetof(DV_THSOrder, text4) == 384 &&
                         offsetof(DV_THSOrder, text5) == 640 && offsetof(DV_THSOrder, value1) == 896 &&
                         offsetof(DV_THSOrder, int1) == 904 && offsetof(DV_THSOrder, value2) == 912 &&
                         offsetof(DV_THSOrder, text6) == 920 && offsetof(DV_THSOrder, text7) == 1176 &&
                         offsetof(DV_THSOrder, text8) == 1304 && offsetof(DV_THSOrder, text9) == 1560 &&
                         offsetof(DV_THSOrder, int3) == 1688 && offsetof(DV_THSOrder, text10) == 1692,
                     "DV_THSOrder");
/* int2 at 772 and value1 at 776 are adjacent because 776 is already a multiple of 8; only int5
   needs padding after it. */
DVLINK_STATIC_ASSERT(sizeof(DV_THSDeal) == 1736 && offsetof(DV_THSDeal, text1) == 4 &&
                         offsetof(DV_THSDeal, text3) == 260 && offsetof(DV_THSDeal, int2) == 772 &&
                         offsetof(DV_THSDeal, value1) == 776 && offsetof(DV_THSDeal, text5) == 792 &&
                         offsetof(DV_THSDeal, text6) == 1048 && offsetof(DV_THSDeal, int3) == 1176 &&
                         offsetof(DV_THSDeal, text7) == 1184 && offsetof(DV_THSDeal, value3) == 1440 &&
                         offsetof(DV_THSDeal, int5) == 1464 && offsetof(DV_THSDeal, value6) == 1472 &&
                         offsetof(DV_THSDeal, text8) == 1480,
                     "DV_THSDeal");
/* The last text ends at 952 + 256 = 1208, and value7 completes 1216 with no tail padding. */
DVLINK_STATIC_ASSERT(sizeof(DV_THSSettlement) == 1216 && offsetof(DV_THSSettlement, text3) == 260 &&
                         offsetof(DV_THSSettlement, int2) == 772 && offsetof(DV_THSSettlement, value1) == 776 &&
                         offsetof(DV_THSSettlement, text5) == 792 && offsetof(DV_THSSettlement, value3) == 920 &&
                         offsetof(DV_THSSettlement, text6) == 952 && offsetof(DV_THSSettlement, value7) == 1208,
                     "DV_THSSettlement");

#ifdef __cplusplus
}
#endif
#endif /* DVLINK_H */
