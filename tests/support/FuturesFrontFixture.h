#pragma once
// The simulated futures front's fixture for the futures trading tests: broker
// "9999", one investor of eight digits with a trading account of 1,000,000,
// yesterday's positions in IF2503 (long 2) and IH2412 (short 1), three
// instruments (IF2412 at 3900, IF2503 at 3920, IH2412 at 2600; limits ±10%),
// margin and commission rates of IF2412, a settlement statement of
// 20241219 that comes in three pieces and a notice of two. The front listens
// on a free port of 127.0.0.1. Any thread.
//
//   FuturesSim::FuturesFront front(FuturesFrontFixture::Config());
//   session.Login(FuturesFrontFixture::HOST, FuturesFrontFixture::Port(front), BROKER, INVESTOR, PASSWORD);

#include <string>

#include "FuturesFront.h"

namespace FuturesFrontFixture {

inline constexpr char HOST[] = "127.0.0.1";
inline constexpr char BROKER[] = "9999";
inline constexpr char INVESTOR[] = "00012345";
inline constexpr char PASSWORD[] = "fut135790";
inline constexpr char TRADING_DAY[] = "20241220";
inline constexpr char SETTLEMENT_DAY[] = "20241219";
inline constexpr char TIME[] = "09:31:00";
inline constexpr int FRONT_ID = 1;
inline constexpr double PRE_BALANCE = 1000000;
inline constexpr double IF2412_PRICE = 3900;
inline constexpr double IF2503_PRICE = 3920;
inline constexpr double IH2412_PRICE = 2600;
inline constexpr int PIECE_BYTES = 64;  // the statement's GB2312 bytes need three pieces of this

// The whole statement and notice as wide texts (what a session joins).
std::wstring SettlementText();
std::wstring NoticeText();

// A front on a free port; `silent`: one that never connects.
FuturesSim::FuturesFrontConfig Config(bool silent = false);
// The port its front got, as the text a login takes.
std::string Port(const FuturesSim::FuturesFront& front);

} // namespace FuturesFrontFixture
