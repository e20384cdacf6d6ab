#pragma once
// The saved logins: what a page's login form sent (seen by the network
// access manager's `post`), kept per page address after the user said Yes,
// in "autofill.dat" protected through platform/protect/, and written back
// into the page's forms when it loads again (`loadPage`). One per process
// (BrowserApplication::sharedAutoFillManager); tests make their own over a
// file of their own. GUI thread only.

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "AutoFillFile.h"
#include "AutoSaver.h"

class QNetworkRequest;
class QWebPage;

class AutoFillManager final : public QObject
{
    Q_OBJECT

public:
    using Form = AutoFillFile::Form;

    // Reads the settings and the file. fileName empty: the data folder's
    // "autofill.dat" (BrowserApplication::dataLocationFile); the clock drives
    // the deferred save (empty: the real one).
    explicit AutoFillManager(QObject* parent = nullptr, const QString& fileName = QString(),
                             std::unique_ptr<AutoSaver::Clock> clock = nullptr);
    // Writes a pending save.
    ~AutoFillManager() override;

    void load();
    QList<Form> forms() const { return m_forms; }
    void setForms(const QList<Form>& forms);

    // A sent POST and the first bytes of its body: builds the record at once
    // (the page's fields are still as sent) and, for a page without a stored
    // login, asks whether to keep it once the event loop runs again, never
    // while the request is being made.
    void post(const QNetworkRequest& request, const QByteArray& body);
    // Fills the stored logins of the page's address into its forms.
    void loadPage(QWebPage* page);

    // The form of the page whose named fields hold every sent pair; invalid
    // when none does.
    Form formFromPage(QWebPage* page, const QByteArray& body) const;
    static QUrl storageUrl(const QUrl& url);
    bool mayStore(bool hasPassword) const { return hasPassword && m_passwordForms; }
    QList<Form> formsForUrl(const QUrl& url) const;
    QString dataFilePath() const { return m_fileName; }

    bool passwordForms() const { return m_passwordForms; }
    bool ignoreAutoCompleteOff() const { return m_ignoreAutoCompleteOff; }

    // The script statements that fill one field: checks of disabled, readOnly
    // and type, and the assignment, with every text a JSON string literal.
    static QString fieldReference(const QString& formName, const QString& fieldName);
    static QString jsonString(const QString& text);

    // Test hook: each post and its body as they arrive, before any check.
    std::function<void(const QNetworkRequest&, const QByteArray&)> TEST_postSeen;

signals:
    void autoFillChanged();

public slots:
    // "autofill"/"passwordForms" and "ignoreAutoCompleteOff"; a missing key
    // keeps the current value.
    void loadSettings();

private slots:
    void save();

private:
    // The question for a record already built, run from the event loop.
    void offerToStore(const Form& form);

    QString m_fileName;
    QList<Form> m_forms;
    QList<QUrl> m_neverUrls;
    bool m_passwordForms = true;
    bool m_ignoreAutoCompleteOff = true;
    // The protected file could not be read: it is kept aside before the next
    // save replaces it, so a key that comes back later still opens it.
    bool m_unreadableFile = false;
    AutoSaver* m_saver;
};
