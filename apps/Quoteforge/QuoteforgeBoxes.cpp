#include "QuoteforgeBoxes.h"

#include <cstdlib>

#include <QFile>

namespace QuoteforgeBoxes {

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          QMessageBox::StandardButton button)
{
    if (const char* log = std::getenv("DV_TEST_BOX_LOG"); log != nullptr && log[0] != '\0') {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::Append))
            file.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
        return;
    }
    QMessageBox box(icon, title, text, button, parent);
    box.exec();
}

} // namespace QuoteforgeBoxes
