#include "BoxAnswers.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// A box opens inside a nested event loop; a short period keeps a script's
// boxes from slowing it down, and costs nothing while none is open.
constexpr int BOX_POLL_MS = 10;

struct ButtonWord {
    QMessageBox::StandardButton button;
    const char* word;
};
constexpr ButtonWord BOX_BUTTON_WORDS[] = {
    {QMessageBox::Yes, "yes"},
    {QMessageBox::No, "no"},
    {QMessageBox::Ok, "ok"},
    {QMessageBox::Cancel, "cancel"},
    {QMessageBox::Save, "save"},
    {QMessageBox::Discard, "discard"},
};

} // namespace

BoxAnswers::BoxAnswers(QMessageBox::StandardButton button) : BoxAnswers(Reporter())
{
    setAnswers({button});
}

BoxAnswers::BoxAnswers(Reporter report) : m_timer(std::make_unique<QTimer>()), m_report(std::move(report))
{
    m_timer->setInterval(BOX_POLL_MS);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { answerOpenBoxes(); });
    m_timer->start();
}

BoxAnswers::~BoxAnswers() = default;

void BoxAnswers::setAnswers(std::vector<QMessageBox::StandardButton> answers)
{
    m_answers = std::move(answers);
    m_next = 0;
}

QMessageBox::StandardButton BoxAnswers::buttonOf(const QString& word)
{
    for (const ButtonWord& w : BOX_BUTTON_WORDS)
        if (word == QLatin1String(w.word))
            return w.button;
    return QMessageBox::NoButton;
}

QString BoxAnswers::wordOf(QMessageBox::StandardButton button)
{
    for (const ButtonWord& w : BOX_BUTTON_WORDS)
        if (button == w.button)
            return QLatin1String(w.word);
    return QStringLiteral("closed");
}

QMessageBox::StandardButton BoxAnswers::nextAnswer()
{
    if (m_answers.empty())
        return QMessageBox::NoButton;
    const QMessageBox::StandardButton answer = m_answers[std::min(m_next, m_answers.size() - 1)];
    if (m_next < m_answers.size())
        ++m_next;
    return answer;
}

void BoxAnswers::answerOpenBoxes()
{
    // One box per tick: answering one may open the next, which then takes
    // the next answer in the order it opened.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box != nullptr && box->isVisible()) {
            answer(box);
            return;
        }
    }
}

void BoxAnswers::answer(QMessageBox* box)
{
    const QMessageBox::StandardButton wanted = nextAnswer();
    QAbstractButton* button = wanted == QMessageBox::NoButton ? nullptr : box->button(wanted);
    Answered answered;
    answered.title = box->windowTitle();
    answered.text = box->text();
    answered.answer = wordOf(button != nullptr ? wanted : QMessageBox::NoButton);
    m_texts << answered.text;
    // Reported first: the click may run code that prints too.
    if (m_report)
        m_report(answered);
    if (button != nullptr)
        button->click();
    else
        box->reject();
}
