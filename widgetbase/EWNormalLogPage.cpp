/*
 * Shows log text in a read-only view and saves that view to a file. Text first gathers in the
 * base's pending string; a flush emits it as a signal, and the connected slot appends it to the
 * view. Clear and SaveLogTo work on the view alone, so text not yet flushed is neither cleared nor
 * saved.
 */
#include "EWNormalLogPage.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSplitter>
#include <QTextEdit>
#include <QTextStream>

#include "ChineseFileDialog.h"
#include "GUIFunction.h"
#include "ViewConstants.h"

EWNormalLogPage::EWNormalLogPage(QWidget* parent) : EWAbstractLogPage(parent)
{
    // The base builds the stream without a page, and its buffer drops text until it has one. This
    // call routes LogStream() to Append and Flush here.
    m_stream->SetPage(this);

    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, ViewConstants::LogPageBackground());
    setPalette(pagePalette);
    // A plain child widget does not paint its own background by default, so the palette colour set
    // above needs this to show.
    setAutoFillBackground(true);

    m_textView = new QTextEdit(this);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = m_textView->font();
    font.setPointSize(ViewConstants::LOG_VIEW_POINT_SIZE);
    m_textView->setFont(font);
    QPalette viewPalette = m_textView->palette();
    viewPalette.setColor(QPalette::Text, ViewConstants::LogViewText());
    viewPalette.setColor(QPalette::Base, ViewConstants::LogViewBase());
    m_textView->setPalette(viewPalette);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setFrameStyle(0);
    m_splitter->setHandleWidth(1);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->setAutoFillBackground(true);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_textView);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The default connection type is resolved at each emit: a direct call on the page's own
    // thread, a queued one from another. A forced direct connection would touch the view from
    // worker threads.
    connect(this, &EWNormalLogPage::ContentChange_SIGNAL, this, &EWNormalLogPage::ContentChange_SLOT);
}

EWNormalLogPage::~EWNormalLogPage() = default;

void EWNormalLogPage::Append(const std::wstring& text)
{
    AppendPending(text);
}

void EWNormalLogPage::Flush()
{
    // The emit happens with m_pageMutex held, and on the GUI thread the slot runs inside it, so
    // the slot must not lock that mutex.
    FlushPending([this](const QString& text) { emit ContentChange_SIGNAL(text); });
}

void EWNormalLogPage::ContentChange_SLOT(QString text)
{
    m_textView->append(text);
}

void EWNormalLogPage::Clear()
{
    std::lock_guard<std::mutex> lock(m_pageMutex);
    // A flush still queued from a worker thread is delivered after this and appears in the emptied
    // view.
    m_textView->clear();
}

void EWNormalLogPage::SaveLog(const std::wstring& defaultName)
{
    const QString path = ChineseFileDialog::GetSaveFileName(this, tr("Save log file"), WStrToQStr(defaultName),
                                                            tr("Log Files (*.log)"));
    if (path.isEmpty())
        return;
    SaveLogTo(path);
}

bool EWNormalLogPage::SaveLogTo(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("Save log"),
            tr("File %1 already exists.\nDo you want to overwrite it?").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Yes | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return false;
    }
    auto cannotWrite = [&] {
        QMessageBox::warning(this, tr("Save log"), tr("Cannot write file %1:\n%2.").arg(path, file.errorString()),
                             QMessageBox::Ok);
        return false;
    };
    // Opening for writing truncates an existing file, which is why the question has to come first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return cannotWrite();
    {
        // The block releases the lock before a message box can open. The box runs an event loop,
        // and a Flush on this thread would otherwise wait for a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(m_pageMutex);
        QTextStream out(&file);
        // The Linux form of a text file, whatever the locale.
        out.setCodec("UTF-8");
        out << m_textView->toPlainText();
        out.flush();
    }
    // Closing writes out what the file still buffers, so the error is checked only afterwards.
    file.close();
    // A full disk shows as the open failure would, not as success.
    if (file.error() != QFileDevice::NoError)
        return cannotWrite();
    return true;
}
