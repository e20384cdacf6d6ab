#pragma once
// A read-only colour field: it opens the colour dialog when it gets the focus
// from the mouse or the Tab keys and shows the choice as "RGB(r, g, b)".
// Threads: GUI thread only.

#include <QLineEdit>

class DVRGBLineEdit final : public QLineEdit
{
    Q_OBJECT

public:
    explicit DVRGBLineEdit(QWidget* parent);
    // -1 until a colour was chosen.
    int Red() const { return m_red; }
    int Green() const { return m_green; }
    int Blue() const { return m_blue; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    int m_red = -1;
    int m_green = -1;
    int m_blue = -1;
};
