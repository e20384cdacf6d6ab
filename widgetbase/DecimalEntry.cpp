/*
 * Checks decimal numbers while they are typed and reads them once complete, both with the point as
 * decimal sign.
 */
#include "DecimalEntry.h"

#include <cmath>

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

BoundedDoubleValidator::BoundedDoubleValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setNotation(QDoubleValidator::StandardNotation);
    setLocale(QLocale::c());
}

// In 0 to 900, "900.01" is turned from unfinished to invalid, while "-" or "1." has no value yet
// and stays unfinished. In 10 to 900 a "5" must stay allowed, since it may become "50".
QValidator::State BoundedDoubleValidator::validate(QString& input, int& pos) const
{
    const State state = QDoubleValidator::validate(input, pos);
    if (state != Intermediate)
        return state;
    double value = 0;
    // More digits only move a value away from zero, so one outside a range
    // that holds zero can never come back into it.
    if (bottom() <= 0 && top() >= 0 && ReadDecimalEntry(input, value) && (value > top() || value < bottom()))
        return Invalid;
    return state;
}

bool ReadDecimalEntry(const QString& text, double& value)
{
    static const QRegularExpression FORM(QStringLiteral("^-?(\\d+(\\.\\d+)?|\\.\\d+)$"));
    if (!FORM.match(text).hasMatch())
        return false;
    bool ok = false;
    const double read = QLocale::c().toDouble(text, &ok);
    // A run of digits too long for a double ends here; on each failure the caller's value is left
    // untouched.
    if (!ok || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

void ShowEntryError(QWidget* dialog, const QString& fieldName)
{
    QMessageBox::warning(dialog, dialog->windowTitle(),
                         QCoreApplication::translate("DecimalEntry", "%1: the entry is incomplete or not valid.").arg(fieldName));
}
