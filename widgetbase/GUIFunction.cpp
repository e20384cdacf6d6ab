/*
 * Places one widget over another and converts text between QString, wide strings and GBK bytes.
 * Centring and corner alignment share one helper and differ in the sizes they compare and in how
 * much of the difference they add. The GBK conversions pass through wide text in both directions.
 */
#include "GUIFunction.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "CodePage.h"

void GlobalPosOf(const QWidget* widget, int& x, int& y)
{
    x = 0;
    y = 0;
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        x += w->x();
        y += w->y();
        // A window's position is already in screen coordinates even when it has a parent, so going
        // further up would add a wrong offset.
        if (w->isWindow())
            break;
    }
}

namespace {

// The reference's position plus the size difference divided by `share`
// (2: centred, 1: bottom-right corners meet), or the position alone when the
// widget does not fit.
void placeOver(const QWidget* reference, QWidget* widget, const QSize& refSize, const QSize& size, int share)
{
    int x = 0;
    int y = 0;
    GlobalPosOf(reference, x, y);
    // Both dimensions must fit, or neither is shifted. For 800x600 over 400x300, a share of 2 adds
    // 200 and 150, a share of 1 adds 400 and 300.
    if (refSize.width() >= size.width() && refSize.height() >= size.height()) {
        x += (refSize.width() - size.width()) / share;
        y += (refSize.height() - size.height()) / share;
    }
    widget->move(x, y);
}

} // namespace

void CenterWidget(const QWidget* reference, QWidget* widget, bool adjust)
{
    if (widget == nullptr)
        return;
    if (adjust)
        widget->adjustSize();
    // A default QSize is -1 by -1, so with a null reference the widget does not fit and moves to
    // 0, 0.
    const QSize refSize = reference != nullptr ? reference->size() : QSize();
    placeOver(reference, widget, refSize, widget->size(), 2);
}

QPalette StandardPalette(const QWidget* widget)
{
    const QPalette standard = QApplication::palette(widget);
    QPalette own;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            // setBrush also marks the role as explicitly set, which is what keeps Qt from filling
            // it from the parent's palette.
            own.setBrush(g, r, standard.brush(g, r));
        }
    }
    return own;
}

void CenterOnParent(QWidget* widget, bool adjust)
{
    if (widget == nullptr || widget->parentWidget() == nullptr)
        return;
    CenterWidget(widget->parentWidget(), widget, adjust);
}

void AlignWidgetBottomRight(const QWidget* reference, QWidget* widget, bool adjust)
{
    if (widget == nullptr)
        return;
    if (adjust)
        widget->adjustSize();
    const QSize refSize = reference != nullptr ? reference->frameGeometry().size() : QSize();
    placeOver(reference, widget, refSize, widget->frameGeometry().size(), 1);
}

std::string QStrToStr(const QString& text)
{
    const int zero = text.indexOf(QChar(0));
    return CodePage::WideToGBK(QStrToWStr(zero < 0 ? text : text.left(zero)));
}

QString StrToQStr(const std::string& text)
{
    return QString::fromStdWString(CodePage::GBKToWide(text));
}

std::wstring QStrToWStr(const QString& text)
{
    return text.toStdWString();
}

QString WStrToQStr(const std::wstring& text)
{
    return QString::fromWCharArray(text.c_str());
}
