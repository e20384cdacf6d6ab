/*
 * Shows the progress of a download that runs on another thread. The Emit functions raise signals
 * of the dialog connected to its own slots, which brings each report over to the GUI thread, where
 * the step count, bar and label are changed. Cancelling only asks: Cancel_SLOT raises
 * CancelDownload_SIGNAL and the window stays until DownloadFinish_SLOT stores the result and hides
 * it. Showing the dialog or calling Reset starts the count again.
 */
#include "DVDownloadProcessDialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ViewConstants.h"

DVDownloadProcessDialog::DVDownloadProcessDialog(int stepLimit, int maximum, int kind, QWidget* parent)
    : QDialog(parent, ViewConstants::PROGRESS_WINDOW_FLAGS), m_stepLimit(stepLimit), m_maximum(maximum),
      m_kind(kind)
{
    setFixedSize(ViewConstants::DOWNLOAD_DIALOG_SIZE);
    setWindowTitle(tr("Download..."));
    m_label = new QLabel(QStringLiteral("[") + tr("Freshing") + QStringLiteral("]"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setDefault(true);
    m_bar = new QProgressBar(this);
    m_bar->setMinimum(0);
    m_bar->setMaximum(m_maximum > 0 ? m_maximum : 0);
    m_bar->setValue(0);
    m_bar->setFormat(QStringLiteral("%v/%m"));
    m_bar->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Across the row: in two of the seven columns of a 210-pixel window a
    // date range ("[20240101--20240131]") was cut off.
    layout->addWidget(m_label, 0, 0, 1, 7);
    layout->addWidget(m_bar, 1, 0, 1, 7);
    layout->addWidget(m_cancel, 2, 3);

    // The default connection type queues an emit made outside the dialog's thread, so the slots
    // may touch widgets. A direct connection would run them on the download's thread.
    connect(this, &DVDownloadProcessDialog::Increase_SIGNAL, this, &DVDownloadProcessDialog::Increase_SLOT);
    connect(this, &DVDownloadProcessDialog::Increase_SIGNAL_OP, this, &DVDownloadProcessDialog::Increase_SLOT_OP);
    connect(this, &DVDownloadProcessDialog::DownloadFinish_SIGNAL, this,
            &DVDownloadProcessDialog::DownloadFinish_SLOT);
    connect(m_cancel, &QPushButton::clicked, this, &DVDownloadProcessDialog::Cancel_SLOT);
}

DVDownloadProcessDialog::~DVDownloadProcessDialog() = default;

void DVDownloadProcessDialog::EmitIncrease(ulong begin, ulong end)
{
    emit Increase_SIGNAL(begin, end);
}

void DVDownloadProcessDialog::EmitIncreaseOP()
{
    emit Increase_SIGNAL_OP();
}

void DVDownloadProcessDialog::EmitDownloadFinish(int result)
{
    emit DownloadFinish_SIGNAL(result);
}

void DVDownloadProcessDialog::SetRange(int stepLimit, int maximum)
{
    m_stepLimit = stepLimit;
    m_maximum = maximum;
    // Leaves the label alone, and the result goes back to 0 along with the count.
    Reset();
    // A range of 0 to 0 would turn the bar into a busy indicator.
    m_bar->setMaximum(maximum > 0 ? maximum : 0);
}

void DVDownloadProcessDialog::Reset()
{
    m_bar->setValue(0);
    m_result = 0;
    m_stepCount = 0;
    m_cancel->setEnabled(true);
}

QString DVDownloadProcessDialog::LabelText() const
{
    return m_label->text();
}

int DVDownloadProcessDialog::BarValue() const
{
    return m_bar->value();
}

bool DVDownloadProcessDialog::CancelEnabled() const
{
    return m_cancel->isEnabled();
}

bool DVDownloadProcessDialog::countStep()
{
    ++m_stepCount;
    // An equality test, so only this one step is held back: with a limit of 5, step 5 shows
    // nothing and step 6 shows again.
    if (m_stepCount == m_stepLimit)
        return false;
    // The bar wraps round: with a maximum of 10, step 9 shows 9, step 10 shows 0 and step 12 shows
    // 2. The check on m_maximum also prevents a division by zero.
    m_bar->setValue(m_maximum > 0 ? m_stepCount % m_maximum : 0);
    // Paints at once instead of waiting for the event loop.
    m_bar->repaint();
    return true;
}

void DVDownloadProcessDialog::Increase_SLOT(ulong ulBeginDate, ulong ulEndDate)
{
    if (!countStep())
        return;
    m_label->setText(QStringLiteral("[") + QString::number(ulBeginDate) + QStringLiteral("--")
                     + QString::number(ulEndDate) + QStringLiteral("]"));
}

void DVDownloadProcessDialog::Increase_SLOT_OP()
{
    if (!countStep())
        return;
    m_label->setText(QStringLiteral("[") + tr("Downloading") + QStringLiteral("]"));
}

void DVDownloadProcessDialog::DownloadFinish_SLOT(int rdr)
{
    // Stored before hide(), which ends a modal run, so the caller finds the result in place when
    // exec() returns.
    m_result = rdr;
    hide();
}

void DVDownloadProcessDialog::Cancel_SLOT()
{
    // One cancel request per download: the close event comes here as well.
    if (!m_cancel->isEnabled())
        return;
    emit CancelDownload_SIGNAL();
    // Stays disabled until the next show or Reset, which is what makes a second request do
    // nothing.
    m_cancel->setEnabled(false);
}

void DVDownloadProcessDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject() and hide the window while the download is still
    // running.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DVDownloadProcessDialog::showEvent(QShowEvent* event)
{
    // Unlike Reset, this leaves m_result alone, so it holds the last reported value until the next
    // report.
    m_stepCount = 0;
    m_bar->setValue(0);
    m_cancel->setEnabled(true);
    QDialog::showEvent(event);
}

void DVDownloadProcessDialog::closeEvent(QCloseEvent* event)
{
    // Closing asks for the cancel; the window stays until the end is reported.
    event->ignore();
    Cancel_SLOT();
}
