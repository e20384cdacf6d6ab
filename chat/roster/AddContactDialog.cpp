/*
 * Asks for an address, a nickname and a group, adds the contact to the roster on the server and,
 * if wished, asks for its presence. nextPage() checks the first page and stores the address in its
 * bare form; entering the second page sends the roster request; addContactReply() shows the result
 * and sends the subscription. The form's fields are the only store for the input, so the later
 * steps read them again. The current user comes from IUser::instance, which can be null and is
 * tested at each use.
 */
#include "AddContactDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomElement>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ChatSupport.h"
#include "IUser.h"
#include "Jid.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"

namespace {

const char ADD_CONTACT_ROSTER_NS[] = "jabber:iq:roster";

} // namespace

// The dialog's form: its widgets by the names the form gives them.
struct AddContactDialogForm
{
    QStackedWidget* stackedWidget = nullptr;
    QWidget* fieldsPage = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* jidEdit = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* nickEdit = nullptr;
    QLabel* label_5 = nullptr;
    QComboBox* groupCombo = nullptr;
    QCheckBox* subscribeCheck = nullptr;
    QWidget* submitPage = nullptr;
    QLabel* submitStatusLabel = nullptr;

    // Creates the widgets, so it has to run before anything else touches the form: until then the
    // pointers are null.
    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("AddContactDialog"));
        dialog->resize(436, 262);
        dialog->setWindowIcon(QIcon(QStringLiteral(":/images/roster/add_contact.png")));
        auto* vboxLayout = new QVBoxLayout(dialog);
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);
        stackedWidget = new QStackedWidget(dialog);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));

        // Made without a parent; stackedWidget->addWidget() below takes the page over, and the
        // same goes for submitPage.
        fieldsPage = new QWidget;
        fieldsPage->setObjectName(QStringLiteral("fieldsPage"));
        auto* gridLayout = new QGridLayout(fieldsPage);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(9, 9, 9, 9);
        label_3 = named<QLabel>(fieldsPage, "label_3");
        jidEdit = named<QLineEdit>(fieldsPage, "jidEdit");
        jidEdit->setMinimumSize(0, 0);
        label_4 = named<QLabel>(fieldsPage, "label_4");
        nickEdit = named<QLineEdit>(fieldsPage, "nickEdit");
        label_5 = named<QLabel>(fieldsPage, "label_5");
        groupCombo = named<QComboBox>(fieldsPage, "groupCombo");
        groupCombo->setEditable(true);
        subscribeCheck = named<QCheckBox>(fieldsPage, "subscribeCheck");
        subscribeCheck->setChecked(true);
        label_3->setBuddy(jidEdit);
        label_4->setBuddy(nickEdit);
        label_5->setBuddy(groupCombo);
        gridLayout->addWidget(label_3, 0, 0);
        gridLayout->addWidget(jidEdit, 0, 1);
        gridLayout->addWidget(label_4, 1, 0);
        gridLayout->addWidget(nickEdit, 1, 1);
        gridLayout->addWidget(label_5, 2, 0);
        gridLayout->addWidget(groupCombo, 2, 1);
        gridLayout->addWidget(subscribeCheck, 3, 0, 1, 2);
        stackedWidget->addWidget(fieldsPage);

        submitPage = new QWidget;
        submitPage->setObjectName(QStringLiteral("submitPage"));
        auto* vboxLayout1 = new QVBoxLayout(submitPage);
        vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
        vboxLayout1->setSpacing(6);
        vboxLayout1->setContentsMargins(9, 9, 9, 9);
        submitStatusLabel = named<QLabel>(submitPage, "submitStatusLabel");
        submitStatusLabel->setWordWrap(true);
        // It shows the address, which may come from a peer.
        submitStatusLabel->setTextFormat(Qt::PlainText);
        vboxLayout1->addWidget(submitStatusLabel);
        stackedWidget->addWidget(submitPage);
        vboxLayout->addWidget(stackedWidget);

        QWidget::setTabOrder(jidEdit, nickEdit);
        QWidget::setTabOrder(nickEdit, groupCombo);
        QWidget::setTabOrder(groupCombo, subscribeCheck);
        stackedWidget->setCurrentIndex(0);
        // Last, since it writes into widgets that must exist by then.
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(AddContactDialog::tr("Add Contact"));
        label_3->setText(AddContactDialog::tr("&Jabber ID:"));
        label_4->setText(AddContactDialog::tr("&Nickname (optional):"));
        label_5->setText(AddContactDialog::tr("&Groups (optional):"));
        subscribeCheck->setText(AddContactDialog::tr("&Subscribe to this contact's presence"));
    }

private:
    // Makes a child widget and gives it its object name in one step.
    template <class T>
    static T* named(QWidget* parent, const char* name)
    {
        auto* widget = new T(parent);
        widget->setObjectName(QLatin1String(name));
        return widget;
    }
};

AddContactDialog::AddContactDialog(QWidget* parent) : WizardDialog(parent), m_form(new AddContactDialogForm)
{
    // build() must come first: setPages() needs the stacked widget that it creates.
    build();
    setPages(m_form->stackedWidget);
}

AddContactDialog::AddContactDialog(const Jid& jid, QWidget* parent)
    : WizardDialog(parent), m_form(new AddContactDialogForm)
{
    build();
    // Only the bare address is offered, without a resource, as a roster entry stands for the
    // contact and not for one of its connections.
    m_form->jidEdit->setText(jid.toString(false));
    m_form->stackedWidget->setCurrentWidget(m_form->fieldsPage);
    setPages(m_form->stackedWidget);
}

AddContactDialog::~AddContactDialog() = default;

// Shared by both constructors. The roster plug-in must exist before the dialog is built, since its
// contacts supply the group list.
void AddContactDialog::build()
{
    m_form->setupUi(this);
    // The set folds duplicates: contacts in {Work, Friends} and {Work} give two names, not three.
    QSet<QString> groups;
    const QList<IContact*> contacts = RosterPlugin::instance()->contacts();
    for (IContact* each : contacts) {
        const QStringList names = each->groups();
        for (const QString& name : names)
            groups.insert(name);
    }
    // A set has no fixed order, so the names are sorted. Case counts: "Work" comes before
    // "friends".
    QStringList sorted = groups.values();
    sorted.sort(Qt::CaseSensitive);
    m_form->groupCombo->addItems(sorted);
    // The list offers the groups; the field itself starts empty.
    m_form->groupCombo->setEditText(QString());
    // Focus given to the page lands in the address field.
    m_form->fieldsPage->setFocusProxy(m_form->jidEdit);
}

void AddContactDialog::setNickname(const QString& nickname)
{
    m_form->nickEdit->setText(nickname);
}

// The field is editable, so the group need not be in the list yet.
void AddContactDialog::setGroup(const QString& group)
{
    m_form->groupCombo->setEditText(group);
}

QString AddContactDialog::address() const
{
    return m_form->jidEdit->text();
}

void AddContactDialog::showBox(bool critical, const QString& text)
{
    showChatBox(this, critical, text);
}

// Checks the first page. Answering the current page after a box refuses the step and keeps the
// input; null is the answer once the checks pass, and for other pages.
QWidget* AddContactDialog::nextPage(QWidget* current)
{
    if (current != m_form->fieldsPage)
        return nullptr;
    const Jid jid(m_form->jidEdit->text());
    if (!jid.isValid()) {
        showBox(true, tr("JID is malformed"));
        m_form->jidEdit->setFocus();
        return current;
    }
    const QString bare = jid.toString(false);
    // Written back because pageEntered() and addContactReply() read the field again:
    // node@domain/resource becomes node@domain, and the roster item gets no resource.
    m_form->jidEdit->setText(bare);
    IUser* user = IUser::instance;
    // Compared without the resource, so the user's own address is caught from whichever connection
    // it was copied. With no current user this check is skipped.
    if (user != nullptr && jid.equals(user->jid(), false)) {
        showBox(false, tr("Could not add yourself as a contact"));
        return current;
    }
    if (RosterPlugin::instance()->contact(jid, false) != nullptr) {
        showBox(false, tr("'%1' is already in your roster").arg(bare));
        return current;
    }
    return nullptr;
}

// Sends the request as soon as the second page is shown; entering the first page does nothing.
void AddContactDialog::pageEntered(QWidget* page)
{
    if (page != m_form->submitPage)
        return;
    const QString jid = address();
    const QString nickname = m_form->nickEdit->text();
    // Trimmed, so a group of nothing but spaces counts as none and adds no group element.
    const QString group = m_form->groupCombo->currentText().trimmed();
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    // The request nests as iq, query, item; the optional group is a text element inside the item,
    // while address and nickname are its attributes.
    const QDomElement query = iq.addElementNS(QString::fromLatin1(ADD_CONTACT_ROSTER_NS), QStringLiteral("query"));
    QDomElement item = iq.addElement(QStringLiteral("item"), query);
    item.setAttribute(QStringLiteral("jid"), jid);
    if (!nickname.isEmpty())
        item.setAttribute(QStringLiteral("name"), nickname);
    if (!group.isEmpty())
        iq.addTextElement(QStringLiteral("group"), group, item);
    // SLOT() finds the method by its text at run time. Renaming addContactReply() or changing its
    // parameter still compiles, but the reply would no longer arrive; the text here has to change
    // too.
    if (IUser* user = IUser::instance)
        user->sendIq(iq, this, SLOT(addContactReply(XmlStanza)));
    m_form->submitStatusLabel->setText(tr("Adding contact '%1' to your roster...").arg(shownName()));
    // Stays off until a reply reports success, so the dialog is not finished while the request is
    // open.
    finishButton()->setEnabled(false);
}

QString AddContactDialog::shownName() const
{
    // The contact as the roster will show it: the nickname when one is given.
    const QString nickname = m_form->nickEdit->text().trimmed();
    // A nickname of spaces counts as none here and the address is shown. This text is for the
    // status label only; the request does not use it.
    return nickname.isEmpty() ? address() : nickname;
}

void AddContactDialog::addContactReply(const XmlStanza& reply)
{
    const QString jid = address();
    // Any type but "error" counts as success. An error returns before the subscription below, so
    // no presence is asked of a contact that was not added.
    if (reply.type() == QLatin1String("error")) {
        m_form->submitStatusLabel->setText(
            tr("There was an error while adding contact '%1' to your roster").arg(shownName()));
        return;
    }
    m_form->submitStatusLabel->setText(tr("Contact '%1' has been added to your roster!").arg(shownName()));
    // The contact is in the roster now, so going back to edit the fields would no longer change
    // what was sent.
    backButton()->setEnabled(false);
    finishButton()->setEnabled(true);
    // Fetched anew: the reply comes later than the request, and the user object may have gone in
    // between. The contact stays added even when no subscription follows.
    IUser* user = IUser::instance;
    if (!m_form->subscribeCheck->isChecked() || user == nullptr)
        return;
    XmlStanza presence(StanzaPresence);
    presence.setType(QStringLiteral("subscribe"));
    presence.setTo(jid);
    const QString displayName = user->displayName();
    if (displayName != jid) {
        QDomElement nick = presence.addElementNS(XmppNamespaces::NICK, QStringLiteral("nick"));
        // A text node, so characters such as "<" or "&" in the name are escaped when the stanza is
        // written out.
        nick.appendChild(presence.document().createTextNode(displayName));
    }
    user->sendStanza(presence);
}
