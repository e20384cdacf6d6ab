/*
 * Lets the user edit an ordered list of entries such as "German/Austria [de-at]" and turns such a
 * list into a header value. The constructor loads the list into a string model, the buttons edit
 * that model, and accept() writes it back; until then the stored list stays as it was. An entry is
 * plain text with its tag in brackets: expandLanguage() writes that form and
 * acceptLanguageHeader() reads it, so the two must change together.
 */
#include "AcceptLanguageDialog.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStringListModel>

#include "BrowserApplication.h"
#include "LanguageManager.h"

namespace {

// load() and save() share this group and key; changing either leaves lists already stored unread.
const QString NETWORK_GROUP = QStringLiteral("network");
const QString ACCEPT_LANGUAGES_KEY = QStringLiteral("acceptLanguages");
constexpr int MAX_TAG_LENGTH = 35;

bool isLanguageTag(const QString& tag)
{
    if (tag.isEmpty() || tag.size() > MAX_TAG_LENGTH)
        return false;
    // Compared against ASCII ranges by hand, as QChar::isLetter() would let letters of other
    // scripts through.
    for (const QChar c : tag) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The text between the first "[" and the first "]"; empty when there is none.
QString entryTag(const QString& entry)
{
    const int open = entry.indexOf(QLatin1Char('['));
    const int close = entry.indexOf(QLatin1Char(']'));
    // The second test also covers a missing "]" (-1) and one that stands before the "[".
    if (open < 0 || close <= open)
        return QString();
    // In "German/Austria [de-at]" the brackets are at 15 and 21, so 5 characters from 16 on give
    // "de-at".
    return entry.mid(open + 1, close - open - 1);
}

}  // namespace

// Places the list in column 0 across rows 1 to 4, with the three edit buttons and a spacer beside
// it; the spacer takes up spare height and keeps the buttons at the top. Those buttons start
// disabled, and currentChanged() switches them on.
void Ui_AcceptLanguage::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("AcceptLanguage"));
    dialog->resize(397, 251);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    label_15 = new QLabel(dialog);
    label_15->setObjectName(QStringLiteral("label_15"));
    label_15->setWordWrap(true);
    gridLayout->addWidget(label_15, 0, 0, 1, 1);
    listView = new QListView(dialog);
    listView->setObjectName(QStringLiteral("listView"));
    gridLayout->addWidget(listView, 1, 0, 4, 1);
    moveUpButton = new QPushButton(dialog);
    moveUpButton->setObjectName(QStringLiteral("moveUpButton"));
    moveUpButton->setEnabled(false);
    gridLayout->addWidget(moveUpButton, 1, 1, 1, 1);
    moveDownButton = new QPushButton(dialog);
    moveDownButton->setObjectName(QStringLiteral("moveDownButton"));
    moveDownButton->setEnabled(false);
    gridLayout->addWidget(moveDownButton, 2, 1, 1, 1);
    removeButton = new QPushButton(dialog);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setEnabled(false);
    gridLayout->addWidget(removeButton, 3, 1, 1, 1);
    verticalSpacer = new QSpacerItem(20, 38, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 4, 1, 1, 1);
    addComboBox = new QComboBox(dialog);
    addComboBox->setObjectName(QStringLiteral("addComboBox"));
    addComboBox->setEditable(false);
    gridLayout->addWidget(addComboBox, 5, 0, 1, 1);
    addButton = new QPushButton(dialog);
    addButton->setObjectName(QStringLiteral("addButton"));
    gridLayout->addWidget(addButton, 5, 1, 1, 1);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    gridLayout->addWidget(buttonBox, 6, 0, 1, 2);

    QWidget::setTabOrder(listView, moveUpButton);
    QWidget::setTabOrder(moveUpButton, moveDownButton);
    QWidget::setTabOrder(moveDownButton, removeButton);
    QWidget::setTabOrder(removeButton, addComboBox);
    QWidget::setTabOrder(addComboBox, addButton);
    QWidget::setTabOrder(addButton, buttonBox);

    retranslateUi(dialog);
    // accept() is virtual, so OK reaches the dialog's override and saves; Cancel goes to reject(),
    // which writes nothing.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

// Runs again on a language change, so translated widget texts belong here and not in setupUi().
void Ui_AcceptLanguage::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(AcceptLanguageDialog::tr("Languages"));
    label_15->setText(AcceptLanguageDialog::tr("Languages: in order of preference:"));
    moveUpButton->setText(AcceptLanguageDialog::tr("Move &Up"));
    moveDownButton->setText(AcceptLanguageDialog::tr("Move &Down"));
    removeButton->setText(AcceptLanguageDialog::tr("&Remove"));
    addButton->setText(AcceptLanguageDialog::tr("Add..."));
}

AcceptLanguageDialog::AcceptLanguageDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_model(new QStringListModel(this)), m_allLanguagesModel(new QStringListModel(this))
{
    setupUi(this);
    connect(addButton, &QPushButton::clicked, this, &AcceptLanguageDialog::addLanguage);
    connect(removeButton, &QPushButton::clicked, this, &AcceptLanguageDialog::removeLanguage);
    connect(moveUpButton, &QPushButton::clicked, this, &AcceptLanguageDialog::moveLanguageUp);
    connect(moveDownButton, &QPushButton::clicked, this, &AcceptLanguageDialog::moveLanguageDown);
    // setModel() gives the view a new selection model, so it must come before the connection to
    // selectionModel().
    listView->setModel(m_model);
    connect(listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &AcceptLanguageDialog::currentChanged);
    load();

    // Every language Qt knows; those without a country give no entry.
    QStringList all;
    for (int language = QLocale::Abkhazian; language <= QLocale::LastLanguage; ++language)
        all += expandLanguage(static_cast<QLocale::Language>(language));
    m_allLanguagesModel->setStringList(all);
    addComboBox->setModel(m_allLanguagesModel);
}

QStringList AcceptLanguageDialog::defaultAcceptLanguages()
{
    LanguageManager* languages = BrowserApplication::sharedLanguageManager();
    if (languages == nullptr)
        return QStringList();
    const QString current = languages->currentLanguage();
    if (current.isEmpty())
        return QStringList();
    // The language counts here, not the country: for "de_AT" the German variants of all countries
    // are listed, in Qt's order.
    return expandLanguage(QLocale(current).language());
}

// Builds the value in list order. Entries tagged de-de, en-us and fr give "de-de, en-us;q=0.9,
// fr;q=0.8"; a list without a usable tag gives an empty value.
QByteArray AcceptLanguageDialog::acceptLanguageHeader(const QStringList& entries)
{
    // Tenths, so that the tenth and later entries sit exactly at 0.1.
    int quality = 10;
    QStringList parts;
    for (const QString& entry : entries) {
        const QString tag = entryTag(entry);
        if (!isLanguageTag(tag)) {
            qWarning() << "AcceptLanguageDialog: not a language tag, left out of Accept-Language:" << entry;
            // Skipping here uses up no quality step, and a bad first entry leaves the bare place
            // to the next good one.
            continue;
        }
        if (parts.isEmpty())
            parts.append(tag);
        else
            parts.append(tag + QStringLiteral(";q=") + QString::number(quality / 10.0, 'f', 1));
        // Stops at 1, since q=0.0 would tell the server that the language is not acceptable.
        if (quality > 1)
            --quality;
    }
    return parts.join(QStringLiteral(", ")).toLatin1();
}

QStringList AcceptLanguageDialog::expandLanguage(QLocale::Language language)
{
    QStringList entries;
    const QList<QLocale::Country> countries = QLocale::countriesForLanguage(language);
    const QString name = QLocale::languageToString(language);
    for (const QLocale::Country country : countries) {
        QString entry;
        if (countries.size() == 1) {
            const QString localeName = QLocale(language).name();
            // "ja_JP" is cut to "ja"; without a "_" indexOf() gives -1, for which left() returns
            // the whole name.
            entry = QStringLiteral("%1 [%2]").arg(name, localeName.left(localeName.indexOf(QLatin1Char('_'))));
        } else {
            // The locale name "de_AT" becomes the tag "de-at".
            const QString tag = QLocale(language, country)
                                    .name()
                                    .split(QLatin1Char('_'))
                                    .join(QLatin1Char('-'))
                                    .toLower();
            entry = QStringLiteral("%1/%2 [%3]").arg(name, QLocale::countryToString(country), tag);
        }
        // Keeps the list free of repeats should a country come up twice.
        if (!entries.contains(entry))
            entries.append(entry);
    }
    return entries;
}

void AcceptLanguageDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    QDialog::changeEvent(event);
}

void AcceptLanguageDialog::accept()
{
    save();
    QDialog::accept();
}

void AcceptLanguageDialog::load()
{
    QSettings settings;
    settings.beginGroup(NETWORK_GROUP);
    // The default applies when the key is absent, which is also how save() leaves an emptied list.
    m_model->setStringList(settings.value(ACCEPT_LANGUAGES_KEY, defaultAcceptLanguages()).toStringList());
}

void AcceptLanguageDialog::save()
{
    const QStringList entries = m_model->stringList();
    QSettings settings;
    settings.beginGroup(NETWORK_GROUP);
    // A list equal to the default, order included, is not stored, so it goes on following the
    // interface language; an emptied list likewise returns to the default at the next load.
    if (entries.isEmpty() || entries == defaultAcceptLanguages())
        settings.remove(ACCEPT_LANGUAGES_KEY);
    else
        settings.setValue(ACCEPT_LANGUAGES_KEY, entries);
}

void AcceptLanguageDialog::currentChanged(const QModelIndex& current, const QModelIndex&)
{
    removeButton->setEnabled(current.isValid());
    const int row = current.row();
    moveUpButton->setEnabled(row > 0);
    // An invalid index has row -1, which would pass the second test in a list of two rows (-1 <
    // 1), so it is excluded first.
    moveDownButton->setEnabled(row != -1 && row < m_model->rowCount() - 1);
}

void AcceptLanguageDialog::moveLanguageUp()
{
    const int row = listView->currentIndex().row();
    if (row <= 0)
        return;
    const QString item = m_model->data(m_model->index(row), Qt::DisplayRole).toString();
    // Moving is remove, insert and refill: with A, B, C and row 2 the list becomes A, B, then A,
    // blank, B, then A, C, B. The text is read beforehand because the removal discards it, and the
    // current row is set again so that repeated clicks move the same entry.
    m_model->removeRows(row, 1);
    m_model->insertRows(row - 1, 1);
    m_model->setData(m_model->index(row - 1), item, Qt::EditRole);
    listView->setCurrentIndex(m_model->index(row - 1));
}

void AcceptLanguageDialog::moveLanguageDown()
{
    const int row = listView->currentIndex().row();
    if (row < 0 || row >= m_model->rowCount() - 1)
        return;
    const QString item = m_model->data(m_model->index(row), Qt::DisplayRole).toString();
    // Once the row is gone its successor has moved up to that number, so row + 1 is the place
    // after it: A, B, C with row 0 becomes B, C and then B, A, C.
    m_model->removeRows(row, 1);
    m_model->insertRows(row + 1, 1);
    m_model->setData(m_model->index(row + 1), item, Qt::EditRole);
    listView->setCurrentIndex(m_model->index(row + 1));
}

void AcceptLanguageDialog::removeLanguage()
{
    const int row = listView->currentIndex().row();
    if (row >= 0)
        m_model->removeRows(row, 1);
}

void AcceptLanguageDialog::addLanguage()
{
    const QString item = addComboBox->currentText();
    // Repeats are recognised by the full entry text; a new entry goes to the end, the place of
    // lowest preference.
    if (item.isEmpty() || m_model->stringList().contains(item))
        return;
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row), item, Qt::EditRole);
}
