/*
 * Shows one presence stanza as text and, for a subscription request, lets the user answer it. The
 * constructor keeps the sender's address and picks the text and buttons from the stanza's type.
 * Both answers go through sendPresence() to the sender's bare address and then close the dialog,
 * which also deletes it. Closing it without an answer sends nothing, so the request stays
 * undecided.
 */
#include "SystemMsgDialog.h"

#include <QDomElement>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

#include "AddContactDialog.h"
#include "IUser.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"

// The dialog's form: its widgets by the names the form gives them.
struct SystemMsgDialogForm
{
    QLabel* label = nullptr;
    QLineEdit* fromEdit = nullptr;
    QTextEdit* bodyEdit = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* denyButton = nullptr;
    QPushButton* addAuthButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        dialog->setObjectName(QStringLiteral("SystemMsgDialog"));
        dialog->resize(426, 241);
        dialog->setWindowIcon(QIcon(QStringLiteral(":/images/roster/system.png")));
        auto* vboxLayout = new QVBoxLayout(dialog);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);
        // Gets its parent when addLayout() below adds it to the outer layout; the same holds for
        // the button row.
        auto* hboxLayout = new QHBoxLayout;
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        hboxLayout->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(dialog);
        label->setObjectName(QStringLiteral("label"));
        fromEdit = new QLineEdit(dialog);
        fromEdit->setObjectName(QStringLiteral("fromEdit"));
        fromEdit->setReadOnly(true);
        label->setBuddy(fromEdit);
        hboxLayout->addWidget(label);
        hboxLayout->addWidget(fromEdit);
        vboxLayout->addLayout(hboxLayout);
        bodyEdit = new QTextEdit(dialog);
        bodyEdit->setObjectName(QStringLiteral("bodyEdit"));
        bodyEdit->setReadOnly(true);
        // Tab moves on to the buttons instead of being taken by the text field.
        bodyEdit->setTabChangesFocus(true);
        vboxLayout->addWidget(bodyEdit);
        auto* hboxLayout1 = new QHBoxLayout;
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        hboxLayout1->setSpacing(6);
        hboxLayout1->setContentsMargins(0, 0, 0, 0);
        cancelButton = new QPushButton(dialog);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        denyButton = new QPushButton(dialog);
        denyButton->setObjectName(QStringLiteral("denyButton"));
        addAuthButton = new QPushButton(dialog);
        addAuthButton->setObjectName(QStringLiteral("addAuthButton"));
        // Pressing Enter therefore grants the request unless another button has the focus.
        addAuthButton->setDefault(true);
        hboxLayout1->addWidget(cancelButton);
        hboxLayout1->addItem(new QSpacerItem(157, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout1->addWidget(denyButton);
        hboxLayout1->addWidget(addAuthButton);
        vboxLayout->addLayout(hboxLayout1);
        // Only Close is wired here, as plain QDialog::reject(); the two answers need the dialog's
        // own slots and are connected in its constructor.
        QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);

        dialog->setWindowTitle(SystemMsgDialog::tr("System Message"));
        label->setText(SystemMsgDialog::tr("From:"));
        cancelButton->setText(SystemMsgDialog::tr("Close"));
        denyButton->setText(SystemMsgDialog::tr("&Deny"));
        addAuthButton->setText(SystemMsgDialog::tr("&Add/Auth"));
    }
};

// Reads what it needs from the stanza at once: the sender goes into m_sender, and the type and
// nick only shape the text. The slots later work from m_sender alone.
SystemMsgDialog::SystemMsgDialog(const XmlStanza& presence, QWidget* parent)
    : QDialog(parent), m_sender(presence.from()), m_form(new SystemMsgDialogForm)
{
    // The dialog must be created with new, and a pointer to it must not be used once it has been
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    m_form->setupUi(this);
    connect(m_form->addAuthButton, &QPushButton::clicked, this, &SystemMsgDialog::slotAddAuth);
    connect(m_form->denyButton, &QPushButton::clicked, this, &SystemMsgDialog::slotDenyAuth);

    const QString bare = m_sender.toString(false);
    m_form->fromEdit->setText(bare);
    m_form->bodyEdit->append(QStringLiteral("<b>[") + tr("System Message") + QStringLiteral("]</b><br><br>"));
    QString message;
    const QString type = presence.type();
    if (type == QLatin1String("subscribe")) {
        // The nick is optional in a request; when its text is empty, the bare address stands in
        // for the name.
        QString name = presence.elementNS(XmppNamespaces::NICK, QStringLiteral("nick")).text();
        if (name.isEmpty())
            name = bare;
        // The nick is the peer's own text: shown as its characters, never as markup.
        message = tr("<b>%1</b> wants to subscribe to your presence. Click the button labelled "
                     "\"<b>Add/Auth</b>\" to authorize the subscription.")
                      .arg(name.toHtmlEscaped());
    } else {
        // Only "subscribe" and "subscribed" are told apart by name. Each other type gets the
        // removal text, so the caller has to open this dialog for subscription stanzas only.
        message = type == QLatin1String("subscribed") ? tr("You are now authorized!")
                                                      : tr("Your authorization has been removed!");
        // A notice has nothing to answer; with both buttons hidden, only Close remains.
        m_form->addAuthButton->hide();
        m_form->denyButton->hide();
    }
    m_form->bodyEdit->append(message);
}

SystemMsgDialog::~SystemMsgDialog() = default;

// Sends a presence of the given type to the sender. Without a current user it returns silently,
// and the calling slot still closes the dialog.
void SystemMsgDialog::sendPresence(const QString& type)
{
    IUser* user = IUser::instance;
    if (user == nullptr)
        return;
    XmlStanza presence(StanzaPresence);
    presence.setType(type);
    // A subscription is held between accounts, not between single clients, so the resource is left
    // out.
    presence.setTo(m_sender.toString(false));
    user->sendStanza(presence);
}

// Grants the request, and asks for the sender's presence in return when a known contact lacks that
// direction. A known contact without the SubscriptionTo bit gets "subscribed" and then
// "subscribe"; one with the bit gets only "subscribed". A sender not in the roster goes through
// the wizard first and gets only "subscribed" from here.
void SystemMsgDialog::slotAddAuth()
{
    IContact* contact = RosterPlugin::instance()->contact(m_sender, false);
    // The bits before the wizard ran: it may bring the contact in meanwhile.
    const int subscription = contact != nullptr ? contact->subscription() : 0;
    if (contact == nullptr) {
        AddContactDialog wizard(m_sender, this);
        // Cancelling the wizard sends nothing and leaves this dialog open, so the request can
        // still be granted or denied.
        if (wizard.exec() != QDialog::Accepted)
            return;
    }
    sendPresence(QStringLiteral("subscribed"));
    // Here contact still holds the result from before the wizard, so this is skipped for a sender
    // who was unknown then.
    if (contact != nullptr && (subscription & SubscriptionTo) == 0)
        sendPresence(QStringLiteral("subscribe"));
    close();
}

// Refuses with "unsubscribed", the presence type that answers a request with no; this slot does
// not touch the roster.
void SystemMsgDialog::slotDenyAuth()
{
    sendPresence(QStringLiteral("unsubscribed"));
    close();
}
