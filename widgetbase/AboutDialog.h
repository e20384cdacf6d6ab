#pragma once
// The chat client's "About Parlo" box: its picture, name and about text over
// an OK button that accepts. The chat window runs it with exec; the browser
// frame shows it without blocking and lets it delete itself on close. The
// picture (resource/AboutImages.qrc, drawn by resource/make_about_image.py)
// registers when the first box is built. GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

class AboutDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent);

    QLabel* nameLabel() const { return m_nameLabel; }
    QPushButton* okButton() const { return m_okButton; }

private:
    QLabel* m_nameLabel;
    QPushButton* m_okButton;
};
