#pragma once
// A label that shows a text too wide for it elided in the middle, so both
// ends of a long file name stay readable. The elided text replaces the
// label's text until the next setText. GUI thread only.

#include <QLabel>

class SqueezeLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit SqueezeLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_textCache;  // the text seen at the last paint
};
