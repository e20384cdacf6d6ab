#pragma once
// The add-in's boxes: a text and a title, one OK button, no owner window,
// modal on the application thread (the spreadsheet application's own
// windows keep being drawn behind it). A host without a person answers them
// through its box answers.
//
//   DVSheet_MessageBox::Error(QStringLiteral("获取数据失败！"));   // titled "出错"
//
// Threads: application thread only.

class QString;

namespace DVSheet_MessageBox {

void Show(const QString& title, const QString& text);
// Titled "出错".
void Error(const QString& text);

} // namespace DVSheet_MessageBox
