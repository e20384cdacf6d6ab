#include "AcceptLanguageDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStringListModel>

#include "AcceptLanguageValue.h"
#include "BrowserApplication.h"
#include "LanguageManager.h"

namespace {

const QString ACCEPT_LANGUAGE_GROUP = QStringLiteral("network");
const QString ACCEPT_LANGUAGES_KEY = QStringLiteral("acceptLanguages");

}  // namespace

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
    // The list's buttons, disabled until a row is current.
    auto listButton = [&](const QString& name, int row) {
        auto* button = new QPushButton(dialog);
        button->setObjectName(name);
        button->setEnabled(false);
        gridLayout->addWidget(button, row, 1, 1, 1);
        return button;
    };
    moveUpButton = listButton(QStringLiteral("moveUpButton"), 1);
    moveDownButton = listButton(QStringLiteral("moveDownButton"), 2);
    removeButton = listButton(QStringLiteral("removeButton"), 3);
    verticalSpacer = new QSpacerItem(20, 38, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 4, 1, 1, 1);
    addComboBox = new QComboBox(dialog);
    addComboBox->setObjectName(QStringLiteral("addComboBox"));
    addComboBox->setEditable(false);
    // Its longest entries would widen the dialog past 397 on first show.
    addComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addComboBox->setMinimumContentsLength(20);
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
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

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
    return expandLanguage(QLocale(current).language());
}

QByteArray AcceptLanguageDialog::acceptLanguageHeader(const QStringList& entries)
{
    return AcceptLanguageValue::headerValue(entries);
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
            entry = QStringLiteral("%1 [%2]").arg(name, localeName.left(localeName.indexOf(QLatin1Char('_'))));
        } else {
            const QString tag = QLocale(language, country)
                                    .name()
                                    .split(QLatin1Char('_'))
                                    .join(QLatin1Char('-'))
                                    .toLower();
            entry = QStringLiteral("%1/%2 [%3]").arg(name, QLocale::countryToString(country), tag);
        }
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
    settings.beginGroup(ACCEPT_LANGUAGE_GROUP);
    m_model->setStringList(settings.value(ACCEPT_LANGUAGES_KEY, defaultAcceptLanguages()).toStringList());
}

void AcceptLanguageDialog::save()
{
    const QStringList entries = m_model->stringList();
    QSettings settings;
    settings.beginGroup(ACCEPT_LANGUAGE_GROUP);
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
    moveDownButton->setEnabled(row != -1 && row < m_model->rowCount() - 1);
}

void AcceptLanguageDialog::moveLanguageUp()
{
    moveLanguage(-1);
}

void AcceptLanguageDialog::moveLanguageDown()
{
    moveLanguage(1);
}

void AcceptLanguageDialog::moveLanguage(int step)
{
    const int row = listView->currentIndex().row();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= m_model->rowCount())
        return;
    const QString item = m_model->data(m_model->index(row), Qt::DisplayRole).toString();
    m_model->removeRows(row, 1);
    m_model->insertRows(to, 1);
    m_model->setData(m_model->index(to), item, Qt::EditRole);
    // The moved entry stays the selected one.
    listView->setCurrentIndex(m_model->index(to));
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
    if (item.isEmpty() || m_model->stringList().contains(item))
        return;
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row), item, Qt::EditRole);
}
