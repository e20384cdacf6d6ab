#pragma once
// The moving-average settings dialog both drawer libraries compile: a count
// field and N rows of period, colour and name. The drawer fills it with
// SetLines, runs it modally and reads it back after an OK. Each library
// derives its own named classes from these. GUI thread only.

#include <vector>

#include <QDialog>

#include "AvgLine.h"

class ColorLabel;
class QLineEdit;

class AvgInputLine : public QWidget
{
    Q_OBJECT

public:
    explicit AvgInputLine(QWidget* parent = nullptr);

    void SetDays(int days);
    void SetColor(const QColor& color);
    void SetName(const QString& name);
    // Period, swatch, then name: the name ends empty.
    void Clear();
    // 0 when the field is empty or not a number.
    int Days() const;
    QColor Color() const;
    QString Name() const;

    QLineEdit* DaysEdit() const { return m_days; }
    ColorLabel* Swatch() const { return m_swatch; }
    QLineEdit* NameEdit() const { return m_name; }

public slots:
    void DaysChange_SLOT(const QString& text);

private:
    QLineEdit* m_days;
    ColorLabel* m_swatch;
    QLineEdit* m_name;
};

class AvgConfigDia : public QDialog
{
    Q_OBJECT

public:
    // Before every showing. count is clamped to 0..N; lines holds at least
    // min(count, N) records.
    void SetLines(unsigned count, const AvgLine* lines);
    // Every row, enabled or not. REQUIRES lines holds N records.
    void GetLines(AvgLine* lines) const;
    int LineCount() const { return m_lineCount; }
    // True only when this showing was closed with OK.
    bool Accepted() const { return m_accepted; }

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    AvgInputLine* Row(int i) const { return m_rows[static_cast<std::size_t>(i)]; }
    QLineEdit* CountEdit() const { return m_countEdit; }

signals:
    void Restore_SIGNAL();

public slots:
    void LineNum_SLOT(const QString& text);
    // OK: refused while an enabled row has no period in 1-9999 (the field
    // that needs one gets the focus), since such a line could not be read
    // back from the settings file.
    void Sure_SLOT();
    void Cancel_SLOT();
    void Restore_SLOT();

protected:
    // REQUIRES rows >= 1. makeRow creates one row for the group box.
    AvgConfigDia(int rows, const QString& countLabel, AvgInputLine* (*makeRow)(QWidget* parent));
    void showEvent(QShowEvent* event) override;

private:
    bool m_accepted = false;
    int m_lineCount = 1;
    QLineEdit* m_countEdit = nullptr;
    std::vector<AvgInputLine*> m_rows;
};
