#pragma once
// Numbers typed by the user: a field validator that refuses a value out of
// its range while it is typed, and the one reader of such a text. A lone
// sign, a lone point or "1." pass a validator as unfinished input; the
// reader refuses them, so a dialog never stores half of a number.
// GUI thread only (the validator); the reader is pure.
//
//   edit->setValidator(new BoundedDoubleValidator(0, 900, 2, edit));
//   double price = 0;
//   if (!ReadDecimalEntry(edit->text(), price)) ShowEntryError(this, label);

#include <QDoubleValidator>

class QWidget;

// QDoubleValidator takes 900.01 in 0..900 as unfinished input; here a text
// whose value already lies outside the range is refused.
class BoundedDoubleValidator final : public QDoubleValidator
{
public:
    BoundedDoubleValidator(double bottom, double top, int decimals, QObject* parent);
    State validate(QString& input, int& pos) const override;
};

// True with the value for an optional "-", digits and an optional point with
// at least one digit after it (".5" included); false for anything else.
bool ReadDecimalEntry(const QString& text, double& value);

// A warning box on the dialog naming the field whose entry is refused.
void ShowEntryError(QWidget* dialog, const QString& fieldName);
