#pragma once
// Edits one day bar: open, high, low, close and volume, the four prices also
// as percentage changes against the close of the next older bar. Every edit
// rewrites every other field at once; the field being typed in is left as
// typed and takes the dialog's format when the user leaves it, presses Enter
// or Sure. Only the field the user changed is read back, so the others keep
// their full precision. Confirmed only after Sure, and false again at each
// show; Sure refuses a bar that could not have traded. GUI thread only.

#include <array>

#include <QDialog>

#include "QuoteRecords.h"

class QLineEdit;
class QPushButton;

class DVKEditDialog final : public QDialog
{
    Q_OBJECT

public:
    DVKEditDialog(const DayData_t& bar, const DayData_t& reference, int decimals, QWidget* parent);

    void SetBars(const DayData_t& bar, const DayData_t& reference);
    DayData_t GetBar() const { return m_bar; }
    // 1, 2 or 3 decimals of the prices; any other count is taken as 2.
    void SetDecimals(int decimals);
    int Decimals() const { return m_decimals; }
    bool IsConfirmed() const { return m_confirmed; }
    // Why the bar could not have traded (its open or close outside its low
    // and high, or the low above the high), in the user's language; empty
    // for a sound bar. Sure refuses such a bar with this text.
    QString BarProblem() const;

    enum Price { OPEN, HIGH, LOW, CLOSE, PRICE_COUNT };
    QLineEdit* DayField() const { return m_day; }
    QLineEdit* PriceField(Price which) const { return m_values[which]; }
    QLineEdit* VolumeField() const { return m_values[PRICE_COUNT]; }
    QLineEdit* PercentField(Price which) const { return m_percents[which]; }
    QPushButton* SureButton() const { return m_sure; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();
    void ValueTextChanged_SLOT(QString text);
    void PercentTextChanged_SLOT(QString);
    // Esc counts as Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Rewrites every field but the one being typed in.
    void Refresh(const QLineEdit* typing = nullptr);
    // Every field shows what the bar holds (none unfinished).
    bool AllRead() const;
    void FieldFinished();
    double* PriceOf(int which);
    bool PercentsUsable() const;

    DayData_t m_bar;
    DayData_t m_reference;
    int m_decimals = 2;
    bool m_confirmed = false;
    QLineEdit* m_day = nullptr;
    // Open, high, low, close, volume.
    std::array<QLineEdit*, PRICE_COUNT + 1> m_values{};
    std::array<QLineEdit*, PRICE_COUNT> m_percents{};
    // What each field held at the last refresh: a field whose text differs is
    // the one edited since.
    std::array<QString, PRICE_COUNT + 1> m_shownValues;
    std::array<QString, PRICE_COUNT> m_shownPercents;
    std::array<QString, PRICE_COUNT + 1> m_labels;
    QPushButton* m_sure = nullptr;
    QPushButton* m_cancel = nullptr;
};
