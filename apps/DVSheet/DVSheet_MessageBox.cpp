/*
 * Shows a titled text with one OK button and holds the caller until the user closes it.
 */
#include "DVSheet_MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace DVSheet_MessageBox {

void Show(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, nullptr);
    box.exec();
}

void Error(const QString& text) { Show(QStringLiteral("出错"), text); }

} // namespace DVSheet_MessageBox
