#pragma once
// The trading connectors' own texts for a failed operation, stored as the
// account's last error and sent to the program that asked. Inline constants;
// read only; any thread.

#include <string>

namespace TradingErrorTexts {

// Stock trading client.
inline const std::wstring TradeConnectErrorText = L"与服务器连接出错！";
inline const std::wstring TradeConnectionInvalidText = L"服务器连接不可用！";
inline const std::wstring TradeServerOverloadText = L"服务器过载！";
inline const std::wstring TradePasswordErrorText = L"通讯密码错误！";
inline const std::wstring TradeParameterErrorText = L"输入参数错误！";
inline const std::wstring TradeSignErrorText = L"请求签名失败！";

// Futures connector.
inline const std::wstring FuturesConnectionInvalidText = L"服务器连接不可用！";
inline const std::wstring FuturesConnectTimeoutText = L"连接服务器超时！";
inline const std::wstring FuturesFlowControlText = L"操作受到流控！";
inline const std::wstring FuturesTimeoutText = L"操作超时！";
inline const std::wstring FuturesOrderNotFoundText = L"委托单未找到！";
inline const std::wstring FuturesParameterErrorText = L"输入参数错误！";
// The broker's refusal: this, the error id, ") " and the broker's text.
inline const std::wstring FuturesErrorCodePrefix = L"错误码(";

} // namespace TradingErrorTexts
