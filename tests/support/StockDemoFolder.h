#pragma once
// A small application folder of one trading day for the stock engine in local
// mode: the repository (day and time-share files) of two indices and 26
// stocks, the stored code lists of the trade date (in "/data" and in
// "/vipdoc" + "/data", where a local start reads them), base financial data,
// capital changes and the predefined blocks. Stateless; any thread, one
// writer to a folder at a time.
//
//   std::string error;
//   if (!StockDemo::WriteDemoFolder(appDir, error)) ...
//   std::vector<GeneralInfo> securities;
//   int tradeDate = 0;
//   StockDemo::ReadStoredSecurities(appDir, securities, tradeDate, error);

#include <string>
#include <vector>

#include "GeneralInfo.h"

namespace StockDemo {

constexpr int TRADE_DATE = 20240307;
// Shanghai A shares of the folder, listed in code order from 600000; more
// than a page of block group 0 from row 10.
constexpr int SH_STOCKS = 24;

// Every security of the folder: Shanghai (index 999999 first, then the A
// shares), then Shenzhen (index 399001, then two stocks).
std::vector<GeneralInfo> DemoSecurities();

// Writes the folder under appDir, creating what is missing; false, with the
// reason, when a file was not written.
bool WriteDemoFolder(const std::wstring& appDir, std::string& error);
// The same folder laid out for other securities (indices kind INDEX, the
// others given base financial data), in the order given.
bool WriteAppFolder(const std::wstring& appDir, const std::vector<GeneralInfo>& infos, std::string& error);

// The securities of the stored code lists in appDir + "/vipdoc" + "/data" and
// the trade date their first lines give; false, with the reason, when the
// lists do not load or their dates differ.
bool ReadStoredSecurities(const std::wstring& appDir, std::vector<GeneralInfo>& securities, int& tradeDate,
                          std::string& error);

} // namespace StockDemo
