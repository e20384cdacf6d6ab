/*
 * Lets the user pick the agent string pages send, from fixed entries, a list in the resources or
 * typed text. The first aboutToShow signal fills the menu. After that, a click runs one of the
 * three slots, which hand the choice to WebPage and, where the mark may now be wrong, call
 * checkCurrentChoice() to set it again. That method relies on the order populateMenu() gives the
 * menu: the default entry first, "Other..." last.
 */
#include "UserAgentMenu.h"

#include <string_view>

#include <QActionGroup>
#include <QDebug>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include "ProgramStatics.h"
#include "UserAgentListReader.h"
#include "WebPage.h"

namespace {

constexpr std::string_view LogTag = "UserAgentMenu";

bool isListEntry(const QAction* action)
{
    // "Default" and "Other..." carry no data, so neither is taken for an agent of the list.
    return !action->isSeparator() && action->data().isValid();
}

} // namespace

UserAgentMenu::UserAgentMenu(QWidget* parent) : QMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, &UserAgentMenu::populateMenu);
}

void UserAgentMenu::populateMenu()
{
    // Disconnected first, so a second showing does not append all the entries again.
    disconnect(this, &QMenu::aboutToShow, this, &UserAgentMenu::populateMenu);

    QAction* defaultAgent = addAction(tr("Default"), this, &UserAgentMenu::switchToDefaultUserAgent);
    defaultAgent->setCheckable(true);
    defaultAgent->setChecked(QSettings().value(QStringLiteral("userAgent")).toString().isEmpty());
    // Only one mark in the group: with two, the exclusive group would keep both.
    bool checked = defaultAgent->isChecked();

    QFile file(QStringLiteral(":/useragents/useragents.xml"));
    if (file.open(QIODevice::ReadOnly)) {
        UserAgentListReader reader;
        const QList<UserAgentListEntry> entries = reader.read(&file);
        const QString current = WebPage::userAgent();
        for (const UserAgentListEntry& entry : entries) {
            if (entry.separator) {
                addSeparator();
                continue;
            }
            QAction* action = addAction(entry.description, this, &UserAgentMenu::changeUserAgent);
            action->setCheckable(true);
            action->setData(entry.userAgent);
            action->setToolTip(entry.userAgent);
            // When two entries share the current agent, only the first gets the mark.
            if (!checked && entry.userAgent == current) {
                action->setChecked(true);
                checked = true;
            }
        }
        if (reader.hasError()) {
            qDebug() << "Error reading custom user agents" << reader.errorString();
            ELLOG_DEBUG("Error reading custom user agents " << reader.errorString().toStdString());
        }
    }

    addSeparator();
    QAction* other = addAction(tr("Other..."), this, &UserAgentMenu::switchToOtherUserAgent);
    other->setCheckable(true);

    // An action group is exclusive by default, so from here on checking one entry unchecks the one
    // before it.
    auto* group = new QActionGroup(this);
    const QList<QAction*> all = actions();
    for (QAction* action : all)
        group->addAction(action);
    other->setChecked(!checked);
}

void UserAgentMenu::changeUserAgent()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    // The click has already moved the mark to this entry, so a refused agent needs it put back.
    if (!WebPage::setUserAgent(action->data().toString()))
        checkCurrentChoice();
}

void UserAgentMenu::switchToDefaultUserAgent()
{
    WebPage::setUserAgent(QString());
}

void UserAgentMenu::switchToOtherUserAgent()
{
    const QPointer<UserAgentMenu> self(this);
    QString text = WebPage::userAgent();
    // Runs until the user cancels or an agent is accepted. Refused text stays in the variable and
    // is offered again in the next dialog.
    for (;;) {
        // On the heap: the menu may go while the dialog runs, taking it along.
        QPointer<QInputDialog> dialog = new QInputDialog(this, Qt::Sheet);
        dialog->setWindowTitle(tr("Custom user agent"));
        dialog->setLabelText(tr("User agent:"));
        dialog->setTextEchoMode(QLineEdit::Normal);
        dialog->setTextValue(text);
        const bool confirmed = dialog->exec() == QDialog::Accepted;
        // exec() runs its own event loop, in which the menu can be destroyed. No member may be
        // touched after that.
        if (dialog.isNull() || self.isNull())
            return;
        text = dialog->textValue();
        delete dialog;
        // Tested from left to right: a cancelled dialog sets nothing, and text that is not
        // sendable never reaches the page.
        if (!confirmed || (UserAgentListReader::isSendable(text) && WebPage::setUserAgent(text)))
            break;
        QPointer<QMessageBox> refused =
            new QMessageBox(QMessageBox::Warning, tr("Custom user agent"),
                            tr("A user agent can hold only printable ASCII characters, at most %1 of them.")
                                .arg(UserAgentListReader::MAX_USER_AGENT_LENGTH),
                            QMessageBox::Ok, this);
        refused->exec();
        if (refused.isNull() || self.isNull())
            return;
        delete refused;
    }
    // The group has moved the mark to "Other..." already, also when nothing
    // changed or the default came back.
    checkCurrentChoice();
}

void UserAgentMenu::checkCurrentChoice()
{
    const QList<QAction*> all = actions();
    // Before populateMenu() has run there is no entry, and first() and last() need a list that is
    // not empty.
    if (all.size() < 2)
        return;
    QAction* choice = all.last();
    if (QSettings().value(QStringLiteral("userAgent")).toString().isEmpty()) {
        choice = all.first();
    } else {
        const QString current = WebPage::userAgent();
        for (QAction* action : all) {
            if (isListEntry(action) && action->data().toString() == current) {
                choice = action;
                break;
            }
        }
    }
    choice->setChecked(true);
}
