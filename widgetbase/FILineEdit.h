#pragma once
// A line edit with a "File..." button that picks a file into it. A cancelled
// pick keeps the text.
// Threads: GUI thread only.

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

class FILineEdit final : public QWidget
{
    Q_OBJECT

public:
    explicit FILineEdit(QWidget* parent);

    // Name filter of the file dialog ("Programs (*.sh)"); empty shows all files.
    void SetFilter(const QString& filter) { m_filter = filter; }
    // The dialog offers folders and executable files only: the form here of
    // a filter for programs.
    void SetExecutablesOnly(bool on) { m_executablesOnly = on; }
    QString Text() const;
    void SetText(const QString& text);

public slots:
    void SelFile_SLOT();

private:
    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
    QString m_filter;
    bool m_executablesOnly = false;
};
