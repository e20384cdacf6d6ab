#pragma once
// The script's dialog verbs, acting on the active dialog (the topmost modal
// window that is not a message box) as a user would: type into its fields,
// press its buttons, double-click its tree's items; and reading its caption
// and texts. Application thread only.
//
//   dialog caption                       -> "caption: IP地址输入"
//   dialog geometry                      -> "size: W H", "control 202: X Y W H", ..., "font: FACE"
//   dialog fill 127 "" 0 1               (the fields in order; "" leaves one blank)
//   dialog press OK
//   dialog dblclick "IP: 127.0.0.1" 行情表.dvbook 小表

#include <iosfwd>
#include <string>
#include <vector>

class QWidget;

namespace sheethost {

// The dialog the verbs act on; null when none is open.
QWidget* ActiveDialog();

// Runs "dialog ..." (words[0] is "dialog"); false after one error line on err.
bool RunDialogVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

} // namespace sheethost
