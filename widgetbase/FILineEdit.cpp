/*
 * Pairs a text field with a button whose click opens a modal file dialog and puts the chosen path
 * into the field. The name filter and the executables-only flag are read when the dialog opens, so
 * a change takes effect at the next pick.
 */
#include "FILineEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ChineseFileDialog.h"

FILineEdit::FILineEdit(QWidget* parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_button = new QPushButton(tr("File..."), this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &FILineEdit::SelFile_SLOT);
}

QString FILineEdit::Text() const
{
    return m_edit->text();
}

void FILineEdit::SetText(const QString& text)
{
    m_edit->setText(text);
}

void FILineEdit::SelFile_SLOT()
{
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!m_filter.isEmpty())
        dialog.setNameFilter(m_filter);
    if (m_executablesOnly) {
        // A desktop's own dialog would ignore the entry filter.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // AllDirs lists folders even when they do not match the name filter, so the user can still
        // browse into them.
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    }
    ChineseFileDialog::Apply(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_edit->setText(dialog.selectedFiles().constFirst());
}
