/*
 * Builds the whole about box in the constructor: a grid with the picture and the name in the first
 * row, the about text across both columns in the second, and the OK button in the third. The image
 * resource is registered before the picture is loaded, and the name is filled in last. After that
 * the one behaviour set up here is the click on OK, which accepts the dialog.
 */
#include "AboutDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// initialiser where it stands. views_base is static, so its resources
// register only when asked.
static void initAboutImages()
{
    // The static's initialiser runs once per process, so later boxes skip the registration.
    static const bool registered = [] {
        Q_INIT_RESOURCE(AboutImages);
        return true;
    }();
    (void)registered;
}

namespace {

// The client's name and version as its users know it; not translated.
const QString ABOUT_NAME = QStringLiteral("DVParlo_1.0");

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), m_nameLabel(new QLabel(this)), m_okButton(new QPushButton(this))
{
    // Must come before the QPixmap below: a resource path that is not registered loads as a null
    // pixmap, and the picture would stay blank.
    initAboutImages();
    setObjectName(QStringLiteral("AboutDialog"));
    resize(374, 196);
    setWindowTitle(tr("About Parlo"));

    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(9, 9, 9, 9);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("label"));
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/parlo_32.png")));
    grid->addWidget(picture, 0, 0);

    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont nameFont(QStringLiteral("宋体"), 12);
    nameFont.setWeight(QFont::Bold);  // 75
    nameFont.setItalic(false);
    nameFont.setUnderline(false);
    nameFont.setStrikeOut(false);
    m_nameLabel->setFont(nameFont);
    // Plain text, so nothing in the name can be taken as markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    grid->addWidget(m_nameLabel, 0, 1);

    auto* about = new QLabel(this);
    about->setObjectName(QStringLiteral("label_2"));
    about->setWordWrap(true);
    about->setText(tr("Parlo is an instant messaging client. It conforms to the industry standard XMPP/Jabber "
                      "protocol.\n\nParlo comes with the Drovane terminal and is licensed under the "
                      "terminal's licence."));
    grid->addWidget(about, 1, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Expanding spacers on both sides take the row's spare width, so the button does not stretch.
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(tr("OK"));
    buttons->addWidget(m_okButton);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttons, 2, 0, 1, 2);

    // accept() hides the box and ends a running exec; it also deletes the box if the caller has
    // set WA_DeleteOnClose.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    // After the form's texts, as the form leaves it empty.
    m_nameLabel->setText(ABOUT_NAME);
}
