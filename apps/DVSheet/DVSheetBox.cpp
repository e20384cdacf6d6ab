#include "DVSheetBox.h"

#include <cstdlib>

#include <QFile>
#include <QMessageBox>

namespace DVSheetBox {
namespace {

Hook& currentHook()
{
    static Hook hook;
    return hook;
}

} // namespace

void Show(const QString& title, const QString& text)
{
    if (currentHook()) {
        currentHook()(title, text);
        return;
    }
    // A host run by a test: one line per box, and nothing waits for a user.
    const char* log = std::getenv("DV_TEST_BOX_LOG");
    if (log && *log) {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::Append))
            file.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}

Hook SetHook(Hook hook)
{
    Hook old = std::move(currentHook());
    currentHook() = std::move(hook);
    return old;
}

} // namespace DVSheetBox
