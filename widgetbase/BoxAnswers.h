#pragma once
// Answers the message boxes that open while it lives, from the event loop,
// so from inside their exec too: for tests and offscreen programs, where
// nobody is there to click. Boxes are found whoever shows them (a static
// QMessageBox function, an exec of our own, an add-in's); other dialogs are
// left alone. GUI thread only.
//
//   BoxAnswers boxes(QMessageBox::Yes);      // every box: Yes
//   window.removeGroup();                    // asks, and goes on
//   EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("删除分组？")});

#include <functional>
#include <memory>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QTimer;

class BoxAnswers final
{
public:
    // What was on a box and how it was answered: "yes", "no", "ok", "cancel",
    // "save", "discard", or "closed" (the box had no such button, or no answer was given: it is
    // rejected as its Escape key would).
    struct Answered {
        QString title;
        QString text;
        QString answer;
    };
    using Reporter = std::function<void(const Answered&)>;

    // Every message box gets `button`.
    explicit BoxAnswers(QMessageBox::StandardButton button);
    // No answers yet (boxes are closed until setAnswers); each answered box
    // is reported.
    explicit BoxAnswers(Reporter report);
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    // The next boxes take these answers in turn; the last stays for every
    // box after them. An empty list: boxes are closed.
    void setAnswers(std::vector<QMessageBox::StandardButton> answers);

    // The texts of the boxes answered so far.
    const QStringList& texts() const { return m_texts; }

    // "yes", "no", "ok", "cancel", "save", "discard" and back; NoButton for
    // any other word.
    static QMessageBox::StandardButton buttonOf(const QString& word);
    static QString wordOf(QMessageBox::StandardButton button);

private:
    void answerOpenBoxes();
    QMessageBox::StandardButton nextAnswer();
    void answer(QMessageBox* box);

    std::unique_ptr<QTimer> m_timer;
    Reporter m_report;
    std::vector<QMessageBox::StandardButton> m_answers;
    std::size_t m_next = 0;
    QStringList m_texts;
};
