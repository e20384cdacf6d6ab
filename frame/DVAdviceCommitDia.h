#pragma once
// "Publish advice": a title and a content, both required (nothing trimmed,
// so blanks count). ExitCode() 0 after an accepted Sure. GUI thread only.

#include "DVECDiag.h"

class QLineEdit;
class QTextEdit;

class DVAdviceCommitDia final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVAdviceCommitDia(QWidget* parent);

    QString Title() const;
    QString Content() const;

    QLineEdit* TitleField() const { return m_title; }
    QTextEdit* ContentField() const { return m_content; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_title;
    QTextEdit* m_content;
};
