/*
 * Shows log text and the server time, taking both through signals so that the widgets are touched
 * only in slots. Append collects text and Flush turns the pending text into ContentChange_SIGNAL,
 * whose slot adds it to the view. The minute lives in an atomic that feeds the label as well as
 * the line prefix.
 */
#include "DVLogPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTextEdit>

#include "TradingMinute.h"
#include "ViewConstants.h"

DVLogPage::DVLogPage(bool withTimeLabel, QWidget* parent)
    : EWAbstractLogPage(parent), m_labelPrefix(tr("ServerTime:")), m_withTimeLabel(withTimeLabel)
{
    m_stream->SetPage(this);

    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, ViewConstants::LogPageBackground());
    setPalette(pagePalette);
    setAutoFillBackground(true);

    QFont font = this->font();
    font.setPointSize(ViewConstants::LOG_VIEW_POINT_SIZE);
    m_textView = new QTextEdit(this);
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setFont(font);
    QPalette viewPalette = m_textView->palette();
    viewPalette.setColor(QPalette::Text, ViewConstants::LogViewText());
    viewPalette.setColor(QPalette::Base, ViewConstants::LogViewBase());
    m_textView->setPalette(viewPalette);

    if (m_withTimeLabel) {
        m_timeLabel = new QLabel(this);
        m_timeLabel->setFont(font);
        m_timeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_timeLabel->setText(timeText());
    }

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setFrameStyle(0);
    m_splitter->setHandleWidth(1);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->setAutoFillBackground(true);
    m_splitter->setChildrenCollapsible(false);
    // Added before the view, so the label sits above it in the vertical splitter.
    if (m_timeLabel)
        m_splitter->addWidget(m_timeLabel);
    m_splitter->addWidget(m_textView);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The default connection type queues an emit from another thread to the page's thread and
    // calls the slot directly on the same one.
    connect(this, &DVLogPage::TimeChange_SIGNAL, this, &DVLogPage::TimeChange_SLOT);
    connect(this, &DVLogPage::ContentChange_SIGNAL, this, &DVLogPage::ContentChange_SLOT);
}

DVLogPage::~DVLogPage()
{
    // A writer that still holds the stream writes nowhere from here on.
    m_stream->SetPage(nullptr);
}

void DVLogPage::Append(const std::wstring& text)
{
    AppendPending(text);
}

void DVLogPage::Flush()
{
    // Emits instead of writing to m_textView, since the flushing thread may not be the GUI thread.
    FlushPending([this](const QString& text) { emit ContentChange_SIGNAL(text); });
}

std::wstring DVLogPage::LinePrefix() const
{
    // The cast would turn a negative minute into a huge one, so SetServerTime must be given zero
    // or more.
    return MinuteToWHM(static_cast<unsigned>(m_minute.load()));
}

void DVLogPage::SetServerTime(int minute)
{
    // Stored before the emit because the signal carries no value: the slot reads the minute back
    // from here.
    m_minute.store(minute);
    emit TimeChange_SIGNAL();
}

QString DVLogPage::timeText() const
{
    return m_labelPrefix + QString::fromStdString(MinuteToHM(static_cast<unsigned>(m_minute.load())));
}

void DVLogPage::TimeChange_SLOT()
{
    if (m_timeLabel)
        m_timeLabel->setText(timeText());
}

void DVLogPage::ContentChange_SLOT(QString text)
{
    // QTextEdit::append starts a new paragraph with each call, so one flush makes at least one
    // line.
    m_textView->append(text);
}

void DVLogPage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // These three keys are consumed and reported as one signal; the others are ignored, which lets
    // Qt offer them to the parent widget.
    if (isVisible() && (key == Qt::Key_Escape || key == Qt::Key_F5 || key == Qt::Key_F10)) {
        emit Escape_SIGNAL();
        return;
    }
    event->ignore();
}
