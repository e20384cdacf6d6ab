/*
 * Keeps the saved logins in memory, offers to store a login when a form is posted, and fills
 * stored values into a page. post() matches the request's body against the page's forms and queues
 * offerToStore(), which changes m_forms; loadPage() looks forms up by the same stripped address
 * and sets the fields through scripts. Changes to the list emit autoFillChanged, which tells the
 * AutoSaver. load() fills the list at construction, and save() writes all of it in protected form.
 */
#include "AutoFillManager.h"

#include <system_error>

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "AtomicFile.h"
#include "BrowserApplication.h"
#include "DamagedFilesNotice.h"
#include "WebPageProxy.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadFormParsingResource()
{
    // The static's initializer runs on the first call only, so formFromPage() can call this each
    // time before it opens the script.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(AutoFill);
        return true;
    }();
    (void)loaded;
}

namespace {

constexpr int FORM_SUBMITTED = QWebPage::NavigationTypeFormSubmitted;
// The suffix of an unreadable file kept aside before a save replaces it.
const char* const UNREADABLE_SUFFIX = ".unreadable";

// A form sends its line breaks as CR LF while the page's fields hold LF: the
// comparison of sent and current values takes both alike.
QPair<QString, QString> comparable(const QPair<QString, QString>& pair)
{
    if (!pair.second.contains(QLatin1Char('\r')))
        return pair;
    QString value = pair.second;
    // CR LF goes first: replacing single CRs first would turn each CR LF into two LFs. "a\r\nb"
    // becomes "a\nb", and a lone CR also becomes LF.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return qMakePair(pair.first, value);
}

// The index used in document.forms[...]: the quoted name, or 0, the page's first form, when the
// form has no name.
QString formReference(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("0") : AutoFillManager::jsonString(name);
}

} // namespace

AutoFillManager::AutoFillManager(QObject* parent, const QString& fileName, std::unique_ptr<AutoSaver::Clock> clock)
    : QObject(parent),
      m_fileName(fileName.isEmpty() ? BrowserApplication::dataLocationFile(QStringLiteral("autofill.dat")) : fileName),
      m_saver(new AutoSaver(this, std::move(clock)))
{
    // load() can already report a change to m_saver, so the saver is made in the initializer list,
    // before the body runs.
    connect(this, &AutoFillManager::autoFillChanged, m_saver, &AutoSaver::changeOccurred);
    loadSettings();
    load();
}

// Saves while m_forms still exists. The saver is a child object, deleted only in QObject's
// destructor, when this class's members are gone.
AutoFillManager::~AutoFillManager()
{
    m_saver->saveIfNeccessary();
}

// The members' present values serve as the defaults, so a key missing from the settings leaves its
// member unchanged.
void AutoFillManager::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("autofill"));
    m_passwordForms = settings.value(QStringLiteral("passwordForms"), m_passwordForms).toBool();
    m_ignoreAutoCompleteOff = settings.value(QStringLiteral("ignoreAutoCompleteOff"), m_ignoreAutoCompleteOff).toBool();
}

void AutoFillManager::load()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file just means that no logins are stored yet; only a file that exists but
        // does not open is reported.
        if (file.exists())
            DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::SavedLogins, m_fileName, "the saved logins",
                                           "it cannot be opened");
        return;
    }
    QByteArray content = file.readAll();
    const AutoFillFile::ReadResult read = AutoFillFile::decode(content);
    // The records hold their own copies, so overwriting the file's bytes here does not touch them.
    content.fill('\0');
    // Set even when there is an error: the records read whole before the damage remain usable.
    m_forms = read.forms;
    if (!read.error.isEmpty()) {
        qWarning().noquote() << "AutoFillManager:" << "Unable to read" << m_fileName << "completely:" << read.error
                             << QStringLiteral("(%1 of %2 records kept)").arg(read.forms.size()).arg(read.announced);
        // A protected file may open again with its key; a plain one's clear
        // bytes are not worth keeping: its whole records are written
        // protected below.
        m_unreadableFile = read.layout == AutoFillFile::Layout::Protected;
        if (m_unreadableFile)
            DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::SavedLogins, m_fileName, "the saved logins",
                                           "it does not unprotect");
        // Bytes of neither layout (not one whole record): nothing of them is
        // a login to protect, so they are kept and told, and left as they
        // are until a login is saved.
        if (read.layout == AutoFillFile::Layout::Plain && read.forms.isEmpty()) {
            DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::SavedLogins, m_fileName, "the saved logins",
                                           "it holds no readable record");
            return;
        }
    }
    // Passwords in the clear on disk: the file is written protected soon,
    // not only when a login changes.
    if (read.layout == AutoFillFile::Layout::Plain)
        m_saver->changeOccurred();
}

// The content is made before the disk is touched, so when protecting fails the stored file stays
// as it is.
void AutoFillManager::save()
{
    QString error;
    const QByteArray content = AutoFillFile::protect(m_forms, &error);
    // Empty means that protect() failed. A list without logins does not end up here for that
    // reason, as encode() still gives its four count bytes.
    if (content.isEmpty()) {
        qWarning().noquote() << "AutoFillManager:" << "Unable to store autofill data:" << error;
        return;
    }
    if (m_unreadableFile) {
        // What could not be read may open again with its key; the new list
        // must not destroy it.
        const QString aside = m_fileName + QLatin1String(UNREADABLE_SUFFIX);
        // QFile::rename does not replace an existing file, so an older copy set aside has to go
        // first; only the latest one is kept.
        QFile::remove(aside);
        QFile::rename(m_fileName, aside);
        // Cleared so that the next save does not move the file written below aside, over the
        // unreadable one.
        m_unreadableFile = false;
    }
    AtomicFile file(QFile::encodeName(m_fileName).toStdString());
    file.SetMode(AutoFillFile::FILE_MODE);
    std::error_code ec;
    if (!file.Open(ec)) {
        qWarning().noquote() << "Unable to open" << m_fileName << "to store autofill data";
        return;
    }
    // Commit runs only after a complete Write, and ec holds the error of whichever of the two
    // failed.
    if (!file.Write(content.constData(), static_cast<std::size_t>(content.size()), ec) || !file.Commit(ec))
        qWarning().noquote() << "AutoFillManager:" << "Unable to write" << m_fileName << ":"
                             << QString::fromStdString(ec.message());
}

// Replaces the whole list and announces the change even when the new list equals the old one.
void AutoFillManager::setForms(const QList<Form>& forms)
{
    m_forms = forms;
    emit autoFillChanged();
}

// Makes the address under which logins are stored and looked up: two visits that differ only in
// "?id=7" or "#top" share their logins. post() and loadPage() both use it, so a change here would
// leave logins already stored under the old form unfound.
QUrl AutoFillManager::storageUrl(const QUrl& url)
{
    QUrl stored(url);
    stored.setQuery(QString());
    stored.setFragment(QString());
    stored.setUserInfo(QString());
    return stored;
}

// Compares whole addresses, so the caller passes one that has been through storageUrl(). There may
// be several matches; they come in list order.
QList<AutoFillManager::Form> AutoFillManager::formsForUrl(const QUrl& url) const
{
    QList<Form> found;
    for (const Form& form : m_forms) {
        if (form.url == url)
            found.append(form);
    }
    return found;
}

// Takes a request through a row of checks, each of which ends it without storing: private
// browsing, no Referer, an address marked "never", another navigation type, no page, no matching
// form. What passes them all goes on to offerToStore().
void AutoFillManager::post(const QNetworkRequest& request, const QByteArray& body)
{
    // Called ahead of every check, so it also sees requests that are turned away below.
    if (TEST_postSeen)
        TEST_postSeen(request, body);
    if (QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled))
        return;
    // The Referer names the page that holds the form; the request's own address is where the form
    // is sent, which loadPage() could not match with the page.
    const QByteArray referer = request.rawHeader(QByteArrayLiteral("Referer"));
    if (referer.isEmpty()) {
        qWarning() << "AutoFillManager:" << "Unable to determine the request Referer";
        return;
    }
    const QUrl url = storageUrl(QUrl::fromEncoded(referer));
    if (m_neverUrls.contains(url))
        return;
    const QVariant type = request.attribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId() + 1));
    // A request without the type attribute goes on; only a type that is present and differs is
    // refused.
    if (type.isValid()) {
        bool ok = false;
        const int navigation = type.toInt(&ok);
        if (!ok || navigation != FORM_SUBMITTED) {
            qWarning().noquote() << "AutoFillManager:" << "Type is not FormSubmitted" << type.toString() << "expected:"
                                 << FORM_SUBMITTED;
            return;
        }
    }
    // A missing attribute gives a null pointer, caught below. The void* has to have been made from
    // a QWebPage* for this cast to be right.
    auto* page = static_cast<QWebPage*>(
        request.attribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId())).value<void*>());
    if (page == nullptr) {
        qWarning() << "AutoFillManager:" << "QWebPage is not set in QNetworkRequest.";
        return;
    }
    // The page is read now, while its fields still hold what was sent; the queued call gets only a
    // copy of the form.
    Form form = formFromPage(page, body);
    if (!form.isValid())
        return;
    form.url = url;
    if (!mayStore(form.hasPassword))
        return;
    // The request is still being made: the page may go away under a
    // question asked here, so it comes once the request is on its way.
    QMetaObject::invokeMethod(this, [this, form] { offerToStore(form); }, Qt::QueuedConnection);
}

void AutoFillManager::offerToStore(const Form& form)
{
    // Checked again because this runs later than post(): an earlier question for the same address
    // may have been answered with "never" meanwhile.
    if (m_neverUrls.contains(form.url) || !mayStore(form.hasPassword))
        return;
    int found = -1;
    for (int i = 0; i < m_forms.size() && found < 0; ++i) {
        if (m_forms.at(i).url == form.url)
            found = i;
    }
    // Only an address without a stored login brings up the question; a known one gets its entry
    // replaced without asking.
    if (found < 0) {
        QMessageBox box;
        box.setWindowTitle(tr("Save Password"));
        box.setText(tr("<b>Would you like to save this password?</b><br>         To review passwords you have saved "
                       "and remove them, open the AutoFill panel of preferences."));
        QPushButton* never = box.addButton(tr("Never for this site"), QMessageBox::DestructiveRole);
        QPushButton* notNow = box.addButton(tr("Not now"), QMessageBox::RejectRole);
        box.addButton(QMessageBox::Yes);
        box.setDefaultButton(QMessageBox::Yes);
        box.exec();
        // Esc or closing the box counts as the only button with the reject role, "Not now", so
        // nothing is stored then.
        if (box.clickedButton() == notNow)
            return;
        if (box.clickedButton() == never) {
            m_neverUrls.append(form.url);
            return;
        }
        // The list may have changed while the box was open.
        for (int i = 0; i < m_forms.size() && found < 0; ++i) {
            if (m_forms.at(i).url == form.url)
                found = i;
        }
    }
    // The old entry goes before the new one is appended, so storing again does not add a second
    // entry for the address, and the newest login is last.
    if (found >= 0)
        m_forms.removeAt(found);
    m_forms.append(form);
    emit autoFillChanged();
}

// Finds which of the page's forms was sent by comparing names and values, since the body itself
// does not tell. The form returned has no url yet, and it has no elements, so isValid() is false,
// when nothing matches.
AutoFillManager::Form AutoFillManager::formFromPage(QWebPage* page, const QByteArray& body) const
{
    Form form;
    if (page == nullptr || page->mainFrame() == nullptr)
        return form;
    QList<QPair<QString, QString>> sent;
    QSet<QPair<QString, QString>> sentSet;
    // Repeated pairs are dropped by their comparable form, while "sent" keeps the order and the
    // values as they were sent.
    for (const auto& pair : AutoFillFile::decodeFormBody(body)) {
        if (!sentSet.contains(comparable(pair))) {
            sentSet.insert(comparable(pair));
            sent.append(pair);
        }
    }
    LoadFormParsingResource();
    QFile script(QStringLiteral(":parseForms.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        qWarning() << "AutoFillManager:" << "Unable to open js form parsing file";
        return form;
    }
    const QVariantList forms =
        page->mainFrame()->evaluateJavaScript(QString::fromLatin1(script.readAll())).toList();
    for (const QVariant& entry : forms) {
        const QVariantMap map = entry.toMap();
        bool hasPassword = false;
        QSet<QPair<QString, QString>> fields;
        QSet<QPair<QString, QString>> leftOut;
        for (const QVariant& elementEntry : map.value(QStringLiteral("elements")).toList()) {
            const QVariantMap element = elementEntry.toMap();
            const QString type = element.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("password"))
                hasPassword = true;
            const QPair<QString, QString> pair = comparable(qMakePair(element.value(QStringLiteral("name")).toString(),
                                                                       element.value(QStringLiteral("value")).toString()));
            if (element.value(QStringLiteral("autocomplete")).toString() == QLatin1String("off"))
                leftOut.insert(pair);
            if (!pair.first.isEmpty())
                fields.insert(pair);
        }
        // Each sent pair has to be in the form, which may have more: user=ann and pw=x match a
        // form that also has an unticked remember=1. The first match wins. An empty body matches
        // any form, but then leaves no elements and so an invalid result.
        if (!fields.contains(sentSet))
            continue;
        form.hasPassword = hasPassword;
        form.name = map.value(QStringLiteral("name")).toString();
        for (const auto& pair : sent) {
            // When m_ignoreAutoCompleteOff is set, fields marked autocomplete "off" are left out;
            // when it is not, they are stored like the others.
            if (!m_ignoreAutoCompleteOff || !leftOut.contains(comparable(pair)))
                form.elements.append(pair);
        }
        break;
    }
    return form;
}

QString AutoFillManager::jsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20 || u == 0x2028 || u == 0x2029 || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // Line breaks end a script string; the rest is kept readable.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString AutoFillManager::fieldReference(const QString& formName, const QString& fieldName)
{
    // For "login" and "user" this gives document.forms["login"].elements["user"]. Both texts go in
    // with one arg() call, so a "%2" within a form's name is not taken for a place marker.
    return QStringLiteral("document.forms[%1].elements[%2]").arg(formReference(formName), jsonString(fieldName));
}

// The fields have to exist already, so this is for a page that has loaded. With several stored
// forms for one address, a later one overwrites the fields it shares with an earlier one.
void AutoFillManager::loadPage(QWebPage* page)
{
    if (page == nullptr || page->mainFrame() == nullptr)
        return;
    QWebFrame* frame = page->mainFrame();
    const QList<Form> forms = formsForUrl(storageUrl(frame->url()));
    for (const Form& form : forms) {
        for (const auto& element : form.elements) {
            const QString field = fieldReference(form.name, element.first);
            if (frame->evaluateJavaScript(field + QStringLiteral(".disabled")).toBool())
                continue;
            if (frame->evaluateJavaScript(field + QStringLiteral(".readOnly")).toBool())
                continue;
            const QString type = frame->evaluateJavaScript(field + QStringLiteral(".type")).toString();
            // A field that the page no longer has gives no type text and is passed over here, as
            // are hidden fields and buttons that a stored value must not change.
            if (type.isEmpty() || type == QLatin1String("hidden") || type == QLatin1String("reset") ||
                type == QLatin1String("submit"))
                continue;
            // A checkbox gets the stored text as its "checked" state, and a non-empty text such as
            // "on" counts as true. Browsers do not send unticked boxes, so those have no stored
            // entry and stay as the page set them.
            const QString property = type == QLatin1String("checkbox") ? QStringLiteral("checked") : QStringLiteral("value");
            // One arg() call for all three again, so a "%1" inside a password stays as it is.
            frame->evaluateJavaScript(QStringLiteral("%1.%2=%3;").arg(field, property, jsonString(element.second)));
        }
    }
}
