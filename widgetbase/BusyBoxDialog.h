#pragma once
// The one-line busy box shown around a blocking request: a fixed 130 x 40
// window with a title and a text, which the user cannot close (Esc and the
// window's own close are ignored); the caller hides or deletes it.
// Threads: GUI thread only.

#include <QDialog>

class QLabel;

class BusyBoxDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BusyBoxDialog(QWidget* parent);
    ~BusyBoxDialog() override;

    void SetText(const QString& title, const QString& text);
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_label = nullptr;
};
