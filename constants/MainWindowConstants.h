#pragma once
// Constants of the main window: the title of its tray balloons and the
// user-configuration keys of the two outside trading programs it starts.
// Inline constants; read only; any thread.

#include <string>

namespace MainWindowConstants {

// Title of every tray balloon of a notice. Taken before the program installs
// its translators, so it always reads as written.
inline const std::wstring BalloonTitle = L"Notice";
// Paths of the outside stock and futures trading programs in "/user.xml".
inline const std::wstring StockTradeProgramKey = L"StockTradeP";
inline const std::wstring FurTradeProgramKey = L"FurTradeP";

} // namespace MainWindowConstants
