/*
 * Gathers option pages from providers and hands each page back to its provider on OK. The
 * constructor asks the providers in tab order; addPage() pairs provider and page in m_pages, and
 * accept() walks those pairs. Cancel applies nothing. The providers must live as long as the
 * dialog can be accepted.
 */
#include "OptionsDialog.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "IConfigWidget.h"
#include "IUser.h"
#include "PluginManager.h"
#include "RosterPlugin.h"

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), m_tabs(new QTabWidget(this))
{
    setWindowTitle(tr("Options"));
    if (IUser::instance != nullptr)
        addPage(qobject_cast<IConfigWidget*>(IUser::instance->widget()));
    addPage(PluginManager::instance());
    addPage(qobject_cast<IConfigWidget*>(RosterPlugin::instance()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

void OptionsDialog::addPage(IConfigWidget* provider)
{
    if (provider == nullptr)
        return;
    QWidget* page = provider->createConfigWidget(m_tabs);
    if (page == nullptr)
        return;
    // The number counts the tabs already there plus one, so an untitled page after two others
    // becomes "Page 3".
    const QString title = page->windowTitle().isEmpty() ? tr("Page %1").arg(m_tabs->count() + 1) : page->windowTitle();
    m_tabs->addTab(page, title);
    m_pages.append(qMakePair(provider, page));
}

void OptionsDialog::accept()
{
    // The pages are applied before the base class closes the dialog, while their widgets still
    // hold the input.
    for (const auto& page : m_pages)
        page.first->applyConfigWidget(page.second);
    QDialog::accept();
}
