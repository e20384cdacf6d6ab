#pragma once
// Text conversions between QString and the standard library's strings, and the
// placement of a dialog over the widget that opens it. No state. The text
// functions may be called from any thread; the placement functions only on the
// GUI thread, like every widget call.
//
//   CenterWidget(mainWindow, dialog, true);        // over the main window
//   const std::string code = QStrToStr(edit->text());   // GBK bytes

#include <string>

class QPalette;
class QString;
class QWidget;

// x and y become the sum of the positions of the widget and of each parent up
// to and including its window; a null widget gives 0, 0.
void GlobalPosOf(const QWidget* widget, int& x, int& y);
// Moves the widget so that it is centred over the reference, or to the
// reference's top-left corner when it is wider or higher. With adjust, the
// widget first takes its size hint (adjustSize).
void CenterWidget(const QWidget* reference, QWidget* widget, bool adjust);
// CenterWidget with the widget's parent as reference; nothing without a parent.
void CenterOnParent(QWidget* widget, bool adjust);
// Moves the widget so that the bottom-right corners of the two frames meet, or
// to the reference's top-left corner when the widget's frame is larger.
void AlignWidgetBottomRight(const QWidget* reference, QWidget* widget, bool adjust);

// The application's palette for the widget with every brush set, so the
// widget inherits nothing from a parent of other colours (the terminal's
// black main window).
QPalette StandardPalette(const QWidget* widget);

// Code page 936 (GBK), through CodePage: the texts the terminal keeps in 8-bit
// strings. QStrToStr ends at the first zero character.
std::string QStrToStr(const QString& text);
QString StrToQStr(const std::string& text);
// Wide texts hold UTF-32 here; characters above U+FFFF become surrogate pairs
// in the QString and come back whole. WStrToQStr ends at the first zero
// character, as a C wide string would.
std::wstring QStrToWStr(const QString& text);
QString WStrToQStr(const std::wstring& text);
