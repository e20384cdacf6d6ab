/* Records of the futures broker trader API: what a session sends and what
 * its callbacks deliver. The layout is ours; only the sizes of the ten
 * result records are fixed (they travel whole through the interface channel
 * and DVLink.h repeats them field for field). Texts are zero-terminated
 * GB2312 in arrays of the widths below, terminator included; a record is
 * zero-filled before use. Reserved bytes pad a result record to its size.
 *
 * C11 and C++. Plain values; any thread. */
#ifndef FUTURES_TRADER_RECORDS_H
#define FUTURES_TRADER_RECORDS_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
/* One name for the two spellings, so the size checks at the end run in whichever language includes
   this header. A C and a C++ part that disagreed on a layout could not both compile. */
#define FTDC_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#include <stdint.h>
#define FTDC_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Field widths, terminator included. */
#define FTDC_BROKER_ID_LEN 11
/* Leaves 12 characters for the id. Changing any width moves the fields behind it in each record
   that uses it, and Reserved must then be adjusted until the size checks hold again. */
#define FTDC_INVESTOR_ID_LEN 13
#define FTDC_USER_ID_LEN 16
#define FTDC_PASSWORD_LEN 41
#define FTDC_INSTRUMENT_ID_LEN 31
#define FTDC_ORDER_REF_LEN 13
#define FTDC_DATE_LEN 9 /* "YYYYMMDD" */
#define FTDC_TIME_LEN 9 /* "HH:MM:SS" */
#define FTDC_EXCHANGE_ID_LEN 9
#define FTDC_ORDER_SYS_ID_LEN 21
#define FTDC_TRADE_ID_LEN 21
/* Room for 80 bytes, which is 40 Chinese characters in GB2312. */
#define FTDC_ERROR_MSG_LEN 81
#define FTDC_NAME_LEN 81
#define FTDC_CONTENT_LEN 501
/* Four flag characters and the terminator. */
#define FTDC_COMB_FLAG_LEN 5

/* Resume type of the public and private topics. */
typedef enum THOST_TE_RESUME_TYPE { THOST_TERT_RESTART = 0, THOST_TERT_RESUME, THOST_TERT_QUICK } THOST_TE_RESUME_TYPE;

/* Character codes the session and the front use. */
#define FTDC_DIRECTION_BUY '0'
/* The codes are characters, not numbers: '0' is byte 48. A field left zero-filled therefore
   matches none of them, and Direction has to be set even for a buy. */
#define FTDC_DIRECTION_SELL '1'
/* The same character means different things in different fields: '0' is buy, open, no forced
   close, delete or all traded. Compare a field only with the codes of its own group. */
#define FTDC_OFFSET_OPEN '0'
#define FTDC_OFFSET_CLOSE '1'
#define FTDC_OFFSET_CLOSE_TODAY '3'
#define FTDC_HEDGE_SPECULATION '1'
#define FTDC_PRICE_LIMIT '2'
#define FTDC_TIME_GFD '3'
#define FTDC_VOLUME_ANY '1'
#define FTDC_CONTINGENT_IMMEDIATELY '1'
#define FTDC_FORCE_CLOSE_NOT '0'
#define FTDC_ACTION_DELETE '0'
/* Positions do not use the order direction codes: long is '2' while buy is '0', and short is '3'
   while sell is '1'. Convert between them, never copy. */
#define FTDC_POSITION_LONG '2'
#define FTDC_POSITION_SHORT '3'
#define FTDC_ORDER_ALL_TRADED '0'
#define FTDC_ORDER_NO_TRADE_QUEUEING '3'
#define FTDC_ORDER_CANCELED '5'

/* Response info: ErrorID 0 is success. */
typedef struct CThostFtdcRspInfoField {
    int32_t ErrorID;
    char ErrorMsg[FTDC_ERROR_MSG_LEN];
} CThostFtdcRspInfoField;

/* Login, logout. */
typedef struct CThostFtdcReqUserLoginField {
    char TradingDay[FTDC_DATE_LEN];
    char BrokerID[FTDC_BROKER_ID_LEN];
    char UserID[FTDC_USER_ID_LEN];
    char Password[FTDC_PASSWORD_LEN];
} CThostFtdcReqUserLoginField;

typedef struct CThostFtdcRspUserLoginField {
    char TradingDay[FTDC_DATE_LEN];
    char LoginTime[FTDC_TIME_LEN];
    char BrokerID[FTDC_BROKER_ID_LEN];
    char UserID[FTDC_USER_ID_LEN];
    /* FrontID and SessionID come back in each order record, and an order action carries them as
       well, so a session should keep them from its login. */
    int32_t FrontID;
    int32_t SessionID;
    /* A number held as text. Convert it before comparing or counting on, since as text "9" sorts
       after "10". */
    char MaxOrderRef[FTDC_ORDER_REF_LEN];
} CThostFtdcRspUserLoginField;

typedef struct CThostFtdcUserLogoutField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char UserID[FTDC_USER_ID_LEN];
} CThostFtdcUserLogoutField;

/* Order insert and action. */
typedef struct CThostFtdcInputOrderField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char OrderRef[FTDC_ORDER_REF_LEN];
    char UserID[FTDC_USER_ID_LEN];
    char OrderPriceType;
    char Direction;
    /* An array, unlike the single OffsetFlag of a trade: an order for one instrument uses the
       first character. */
    char CombOffsetFlag[FTDC_COMB_FLAG_LEN];
    char CombHedgeFlag[FTDC_COMB_FLAG_LEN];
    double LimitPrice;
    int32_t VolumeTotalOriginal;
    char TimeCondition;
    char VolumeCondition;
    int32_t MinVolume;
    char ContingentCondition;
    /* Up to ContingentCondition this record has the same layout as CThostFtdcOrderField; from here
       on they differ, as the order record has no StopPrice. Copy between the two field by field,
       not as one block. */
    double StopPrice;
    char ForceCloseReason;
    int32_t IsAutoSuspend;
    int32_t RequestID;
    int32_t UserForceClose;
} CThostFtdcInputOrderField;

typedef struct CThostFtdcInputOrderActionField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    int32_t OrderActionRef;
    /* The action has room for two ways to name its order: OrderRef with FrontID and SessionID, or
       ExchangeID with OrderSysID. The order record delivers both sets. */
    char OrderRef[FTDC_ORDER_REF_LEN];
    int32_t RequestID;
    int32_t FrontID;
    int32_t SessionID;
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
    char OrderSysID[FTDC_ORDER_SYS_ID_LEN];
    char ActionFlag;
    double LimitPrice;
    int32_t VolumeChange;
    char UserID[FTDC_USER_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcInputOrderActionField;

/* Queries. */
typedef struct CThostFtdcQryOrderField {
    /* The query records hold only characters, so they have no padding: this one is 11 + 13 + 31 =
       55 bytes. */
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcQryOrderField;

typedef struct CThostFtdcQryTradeField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcQryTradeField;

typedef struct CThostFtdcQryInvestorPositionField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcQryInvestorPositionField;

typedef struct CThostFtdcQryTradingAccountField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
} CThostFtdcQryTradingAccountField;

typedef struct CThostFtdcQryInvestorField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
} CThostFtdcQryInvestorField;

typedef struct CThostFtdcQryInstrumentMarginRateField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    /* The margin rate query names a hedge flag, which the commission rate query below does not
       have. */
    char HedgeFlag;
} CThostFtdcQryInstrumentMarginRateField;

typedef struct CThostFtdcQryInstrumentCommissionRateField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcQryInstrumentCommissionRateField;

/* An empty InstrumentID asks for every instrument. */
typedef struct CThostFtdcQryInstrumentField {
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
} CThostFtdcQryInstrumentField;

typedef struct CThostFtdcQrySettlementInfoField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char TradingDay[FTDC_DATE_LEN];
} CThostFtdcQrySettlementInfoField;

typedef struct CThostFtdcQryInvestorPositionDetailField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
} CThostFtdcQryInvestorPositionDetailField;

typedef struct CThostFtdcQryNoticeField {
    char BrokerID[FTDC_BROKER_ID_LEN];
} CThostFtdcQryNoticeField;

/* Settlement statement and broker notice: Content is one GB2312 piece of
 * the whole text, which several responses deliver in order. */
typedef struct CThostFtdcSettlementInfoField {
    char TradingDay[FTDC_DATE_LEN];
    int32_t SettlementID;
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    /* Numbers the pieces of one statement, so that they can be joined in order. */
    int32_t SequenceNo;
    /* A piece holds at most 500 bytes, so a text of 1200 bytes needs at least three. A GB2312
       character takes two bytes, and a reader that joins the pieces before converting them does
       not depend on where they were cut. */
    char Content[FTDC_CONTENT_LEN];
} CThostFtdcSettlementInfoField;

typedef struct CThostFtdcNoticeField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char Content[FTDC_CONTENT_LEN];
    /* One character and the terminator, too short for a running number past one digit. */
    char SequenceLabel[2];
} CThostFtdcNoticeField;

/* The ten result records, at their fixed sizes. */

/* Request and answer of the maximum order volume query. */
typedef struct CThostFtdcQueryMaxOrderVolumeField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    /* The texts take 55 bytes and the three codes bring that to 58; two bytes of padding put
       MaxVolume at 60 and the record ends at 64, with no need for Reserved. */
    char Direction;
    char OffsetFlag;
    char HedgeFlag;
    int32_t MaxVolume;
} CThostFtdcQueryMaxOrderVolumeField;

typedef struct CThostFtdcOrderField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char OrderRef[FTDC_ORDER_REF_LEN];
    char UserID[FTDC_USER_ID_LEN];
    char OrderPriceType;
    char Direction;
    char CombOffsetFlag[FTDC_COMB_FLAG_LEN];
    char CombHedgeFlag[FTDC_COMB_FLAG_LEN];
    double LimitPrice;
    int32_t VolumeTotalOriginal;
    char TimeCondition;
    char VolumeCondition;
    int32_t MinVolume;
    char ContingentCondition;
    char ForceCloseReason;
    int32_t IsAutoSuspend;
    int32_t RequestID;
    /* With SessionID and OrderRef this tells which session's order it is; OrderRef alone may
       repeat between sessions. */
    int32_t FrontID;
    int32_t SessionID;
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
    char OrderSysID[FTDC_ORDER_SYS_ID_LEN];
    char OrderStatus; /* FTDC_ORDER_* */
    char StatusMsg[FTDC_ERROR_MSG_LEN];
    int32_t VolumeTraded;
    int32_t VolumeTotal;
    int32_t BrokerOrderSeq;
    char TradingDay[FTDC_DATE_LEN];
    char InsertDate[FTDC_DATE_LEN];
    char InsertTime[FTDC_TIME_LEN];
    char CancelTime[FTDC_TIME_LEN];
    /* The named fields end at byte 296, and 296 + 272 = 568. A new field should be taken out of
       Reserved, counting any padding it brings, so that the size and the offsets before it stay. */
    char Reserved[272];
} CThostFtdcOrderField;

typedef struct CThostFtdcTradeField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char OrderRef[FTDC_ORDER_REF_LEN];
    char UserID[FTDC_USER_ID_LEN];
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
    char TradeID[FTDC_TRADE_ID_LEN];
    char Direction;
    /* Links the trade to its order, together with ExchangeID. */
    char OrderSysID[FTDC_ORDER_SYS_ID_LEN];
    char OffsetFlag;
    char HedgeFlag;
    double Price;
    int32_t Volume;
    char TradeDate[FTDC_DATE_LEN];
    char TradeTime[FTDC_TIME_LEN];
    char TradingDay[FTDC_DATE_LEN];
    int32_t BrokerOrderSeq;
    /* BrokerOrderSeq ends at byte 188, and 188 + 132 = 320. */
    char Reserved[132];
} CThostFtdcTradeField;

typedef struct CThostFtdcInvestorPositionField {
    /* Here the instrument comes first, while orders and trades start with the broker. The records
       share no common beginning, so none can be read through another's type. */
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char PosiDirection; /* FTDC_POSITION_* */
    char HedgeFlag;
    /* A single code character, not a date text like TradingDay. */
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
    char TradingDay[FTDC_DATE_LEN];
    int32_t OpenVolume;
    int32_t CloseVolume;
    /* The eight doubles start at 80 and end at 144, TradingDay and three bytes of padding lead to
       156, and the two volumes end at 164; 164 + 140 = 304. */
    char Reserved[140];
} CThostFtdcInvestorPositionField;

typedef struct CThostFtdcTradingAccountField {
    char BrokerID[FTDC_BROKER_ID_LEN];
    /* Named differently from the other records but as wide as their InvestorID. */
    char AccountID[FTDC_INVESTOR_ID_LEN];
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
    char TradingDay[FTDC_DATE_LEN];
    /* 24 bytes of ids, twelve doubles and the 9 bytes of TradingDay make 129; 129 + 119 = 248, a
       multiple of 8, so no hidden padding follows. */
    char Reserved[119];
} CThostFtdcTradingAccountField;

typedef struct CThostFtdcInvestorField {
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorGroupID[FTDC_INVESTOR_ID_LEN];
    char InvestorName[FTDC_NAME_LEN];
    char IdentifiedCardType;
    char IdentifiedCardNo[51];
    int32_t IsActive;
    char Telephone[41];
    char Address[101];
    char OpenDate[FTDC_DATE_LEN];
    char Mobile[41];
    /* Mobile ends at byte 368, and 16 more make 384. The record has no double, so its alignment is
       only 4. */
    char Reserved[16];
} CThostFtdcInvestorField;

typedef struct CThostFtdcInstrumentMarginRateField {
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char InvestorRange;
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char HedgeFlag;
    double LongMarginRatioByMoney;
    double LongMarginRatioByVolume;
    double ShortMarginRatioByMoney;
    double ShortMarginRatioByVolume;
    int32_t IsRelative;
    /* IsRelative ends at byte 100. These four bytes name what would otherwise be padding up to
       104, the next multiple of 8. */
    char Reserved[4];
} CThostFtdcInstrumentMarginRateField;

typedef struct CThostFtdcInstrumentCommissionRateField {
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char InvestorRange;
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    /* The texts end exactly at byte 56, so the six doubles follow without padding and fill the
       record to 56 + 48 = 104. There is no Reserved to draw on: one more field would change the
       fixed size. */
    double OpenRatioByMoney;
    double OpenRatioByVolume;
    double CloseRatioByMoney;
    double CloseRatioByVolume;
    double CloseTodayRatioByMoney;
    double CloseTodayRatioByVolume;
} CThostFtdcInstrumentCommissionRateField;

typedef struct CThostFtdcInstrumentField {
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
    /* Room for 20 bytes, which is ten Chinese characters in GB2312. */
    char InstrumentName[21];
    char ProductID[FTDC_INSTRUMENT_ID_LEN];
    char ProductClass;
    int32_t DeliveryYear;
    int32_t DeliveryMonth;
    int32_t MaxLimitOrderVolume;
    int32_t MinLimitOrderVolume;
    int32_t VolumeMultiple;
    double PriceTick;
    char OpenDate[FTDC_DATE_LEN];
    char ExpireDate[FTDC_DATE_LEN];
    int32_t IsTrading;
    double LongMarginRatio;
    double ShortMarginRatio;
    double UpperLimitPrice;
    double LowerLimitPrice;
    /* The four doubles before it end at byte 184, and 184 + 48 = 232. */
    char Reserved[48];
} CThostFtdcInstrumentField;

typedef struct CThostFtdcInvestorPositionDetailField {
    char InstrumentID[FTDC_INSTRUMENT_ID_LEN];
    char BrokerID[FTDC_BROKER_ID_LEN];
    char InvestorID[FTDC_INVESTOR_ID_LEN];
    char HedgeFlag;
    /* One position detail carries a Direction where the position record has PosiDirection; mind
       which group of codes applies. */
    char Direction;
    char OpenDate[FTDC_DATE_LEN];
    char TradeID[FTDC_TRADE_ID_LEN];
    int32_t Volume;
    double OpenPrice;
    char TradingDay[FTDC_DATE_LEN];
    char ExchangeID[FTDC_EXCHANGE_ID_LEN];
    double CloseProfitByDate;
    double PositionProfitByDate;
    double Margin;
    int32_t CloseVolume;
    double CloseAmount;
    /* CloseAmount starts at 160, after four bytes of padding behind CloseVolume, and ends at 168;
       168 + 96 = 264. */
    char Reserved[96];
} CThostFtdcInvestorPositionDetailField;

/* These checks compare only total sizes. Two fields of equal width that change places still pass,
   so the order has to be kept in step with DVLink.h by hand. */
FTDC_STATIC_ASSERT(sizeof(CThostFtdcQueryMaxOrderVolumeField) == 64, "max order volume record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcOrderField) == 568, "order record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcTradeField) == 320, "trade record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInvestorPositionField) == 304, "position record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcTradingAccountField) == 248, "trading account record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInvestorField) == 384, "investor record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInstrumentMarginRateField) == 104, "margin rate record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInstrumentCommissionRateField) == 104, "commission rate record size");
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInstrumentField) == 232, "instrument record size");
/* The sizes count on doubles aligned to 8 bytes and on default packing; under a different packing
   setting the build stops here instead of passing on shifted records. */
FTDC_STATIC_ASSERT(sizeof(CThostFtdcInvestorPositionDetailField) == 264, "position detail record size");

#endif
