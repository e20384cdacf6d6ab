#pragma once
// "Languages": the ordered list of languages sent to web servers in the
// Accept-Language header, stored as "network"/"acceptLanguages", and the two
// functions that turn the interface language into the default list and a list
// into the header's value. Modal. GUI thread only.

#include <QDialog>
#include <QLocale>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QSpacerItem;
class QStringListModel;

// The dialog's widgets, built on it by setupUi (object name "AcceptLanguage").
class Ui_AcceptLanguage
{
public:
    QGridLayout* gridLayout = nullptr;
    QLabel* label_15 = nullptr;
    QListView* listView = nullptr;
    QPushButton* moveUpButton = nullptr;
    QPushButton* moveDownButton = nullptr;
    QPushButton* removeButton = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QComboBox* addComboBox = nullptr;
    QPushButton* addButton = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class AcceptLanguageDialog final : public QDialog, public Ui_AcceptLanguage
{
    Q_OBJECT

public:
    explicit AcceptLanguageDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Every country variant of the interface language
    // (LanguageManager::currentLanguage); empty when that is empty.
    static QStringList defaultAcceptLanguages();
    // The tags between the brackets of entries, the first bare, the others
    // with q from 0.9 down to 0.1. A tag that is not letters, digits and "-"
    // (at most 35) is left out with a log line, so a hand-edited store can
    // never put CR, LF or a separator into the request.
    static QByteArray acceptLanguageHeader(const QStringList& entries);
    // "Name [code]" for a one-country language, else "Name/Country [ll-cc]"
    // per country.
    static QStringList expandLanguage(QLocale::Language language);

    QStringListModel* chosenModel() const { return m_model; }
    QStringListModel* allLanguagesModel() const { return m_allLanguagesModel; }

public slots:
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void load();
    void save();
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void moveLanguageUp();
    void moveLanguageDown();
    void removeLanguage();
    void addLanguage();

private:
    QStringListModel* m_model;
    QStringListModel* m_allLanguagesModel;
};
