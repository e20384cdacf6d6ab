#pragma once
// The conversation's message view: a text edit whose links show the
// pointing hand and open, on a left click, through openWithShell (so only
// what its allow-list takes). Plain-text messages carry no links; they come
// from a rich-text renderer. GUI thread only.

#include <QTextEdit>

class HyperTextEdit final : public QTextEdit
{
    Q_OBJECT

public:
    explicit HyperTextEdit(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
