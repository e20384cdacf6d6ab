// Saved logins through QtWebKit and the shared network manager against the
// program's nginx: a login form sent and answered Yes is stored as sent
// (less the autocomplete="off" field), the file holds it only protected,
// a manager that reads the file fills the page again; a second submit
// replaces the record unasked; "Not now", "Never for this site", private
// browsing, "passwordForms" off and a POST that matches no form; and the
// fill statements over a fixture page of every kind of field.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "DamagedFiles.h"
#include "LogCapture.h"
#include "Protect.h"
#include "TestSupport.h"
#include "WebPageProxy.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace AutoFillPages_test {

namespace {

using Form = AutoFillManager::Form;

const char* const PAGES_PASSWORD = "s\"e\\c</script>ret-口令";
const char* const PAGES_MEMO = "line one\nline \"two\" \\ </script>";

QStringList g_pagesWarnings;

void collectPagesWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_pagesWarnings << message;
}

// The login page under autofill/<name>.html: user, password, a hidden token,
// a one-time code the page wants forgotten, a memo whose name needs quoting,
// and the submit button; it posts to a page nginx answers.
QUrl loginPage(const std::string& name)
{
    const std::string folder = BrowserTestSupport::TestNginx().www("autofill");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(BrowserTestSupport::TestNginx().www("post/autofill"));
    TestSupport::WriteFile(BrowserTestSupport::TestNginx().www("post/autofill/done.html"),
                           "<html><head><title>done</title></head><body>ok</body></html>");
    TestSupport::WriteFile(folder + "/" + name + ".html",
                           "<html><head><meta charset=\"utf-8\"><title>login</title></head><body>\n"
                           "<form name=\"login\" action=\"/post/autofill/done.html\" method=\"post\">\n"
                           "<input name=\"user\" id=\"user\">\n"
                           "<input type=\"password\" name=\"password\" id=\"password\">\n"
                           "<input type=\"hidden\" name=\"token\" value=\"t0k\">\n"
                           "<input name=\"otp\" id=\"otp\" autocomplete=\"off\">\n"
                           "<textarea name='na\"me\\' id=\"memo\"></textarea>\n"
                           "<input type=\"submit\" id=\"go\" name=\"go\" value=\"Sign in\">\n"
                           "</form></body></html>\n");
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("autofill/" + name + ".html")));
}

QString js(WebView& view, const QString& script)
{
    return view.page()->mainFrame()->evaluateJavaScript(script).toString();
}

QString valueOf(WebView& view, const char* id)
{
    return js(view, QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id)));
}

// Types the login into the page and sends it with the button.
bool sendLogin(WebView& view, const QString& user, const QString& password)
{
    QWebFrame* frame = view.page()->mainFrame();
    frame->evaluateJavaScript(QStringLiteral("document.getElementById('user').value = %1;"
                                             "document.getElementById('password').value = %2;"
                                             "document.getElementById('otp').value = '123456';"
                                             "document.getElementById('memo').value = %3;")
                                  .arg(AutoFillManager::jsonString(user), AutoFillManager::jsonString(password),
                                       AutoFillManager::jsonString(QString::fromUtf8(PAGES_MEMO))));
    QSignalSpy finished(&view, &QWebView::loadFinished);
    frame->evaluateJavaScript(QStringLiteral("document.getElementById('go').click();"));
    return WidgetTestSupport::WaitUntil([&] { return finished.count() > 0; });
}

// Answers the save question with the button of that text.
std::unique_ptr<WidgetTestSupport::ModalAnswer> answerWith(const QString& text)
{
    return std::make_unique<WidgetTestSupport::ModalAnswer>([text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Titled, not left to the application's name.
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Save Password"));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        box->reject();
    });
}

// The text's UTF-16 code units in either byte order.
QByteArray utf16Bytes(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out.append(bigEndian ? high : low);
        out.append(bigEndian ? low : high);
    }
    return out;
}

// Files under the folder holding the bytes.
QStringList filesHolding(const QString& folder, const QList<QByteArray>& needles)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& needle : needles) {
            if (bytes.contains(needle))
                found << file.fileName();
        }
    }
    return found;
}

// The store's flags back at their defaults: a missing key keeps what the
// store had, so the defaults are written, read and removed again.
void defaultAutoFillSettings(AutoFillManager* manager)
{
    QSettings settings;
    settings.setValue(QStringLiteral("autofill/passwordForms"), true);
    settings.setValue(QStringLiteral("autofill/ignoreAutoCompleteOff"), true);
    manager->loadSettings();
    settings.remove(QStringLiteral("autofill"));
}

class AutoFillPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = BrowserApplication::sharedAutoFillManager();
        defaultAutoFillSettings(manager);
        manager->setForms({});
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    }
    void TearDown() override
    {
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
        defaultAutoFillSettings(manager);
        manager->setForms({});
    }

    AutoFillManager* manager = nullptr;
};

} // namespace

// A damaged file of saved logins, the browser stopped: a protected one that
// no longer unprotects, random bytes that hold no record of either layout,
// or a folder in its place, is said in the log and kept (copied beside, and
// not written over by the end's save).
TEST_F(AutoFillPagesTest, ADamagedFileIsKeptBesideAndNotWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("autofill.dat"));
    AutoFillFile::Form login;
    login.elements = {{QStringLiteral("user"), QStringLiteral("tester")}, {QStringLiteral("pw"), QStringLiteral("secret")}};
    login.url = QUrl(QStringLiteral("http://www.example.com.cn/login"));
    login.hasPassword = true;
    QString error;
    const QByteArray stored = AutoFillFile::protect({login}, &error);
    ASSERT_FALSE(stored.isEmpty()) << error.toStdString();
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(path.toStdString());
        for (const auto& copy : TestSupport::KeptCopies(path.toStdString()))
            std::filesystem::remove(copy.first);
        TestSupport::WriteFile(path.toStdString(), stored.toStdString());
        TestSupport::ApplyDamage(path.toStdString(), damage.kind);
        const bool said = damage.kind != TestSupport::DamageKind::Empty;
        const TestSupport::DamagedFolder witness(dir.path().toStdString(), path.toStdString(), damage.kind);
        TestSupport::LogCapture log;
        testing::internal::CaptureStderr();
        {
            AutoFillManager damaged(nullptr, path);
            EXPECT_TRUE(damaged.forms().isEmpty());
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.Starting("Could not read the saved logins").size(), said ? 1u : 0u);
        if (said) {
            EXPECT_TRUE(witness.Kept());
        }
    }
}

TEST_F(AutoFillPagesTest, ALoginAnsweredYesIsStoredProtectedAndFilledAgain)
{
    WebView view;
    const QUrl page = loginPage("yes");
    QUrl withQuery(page);
    withQuery.setQuery(QStringLiteral("from=menu"));
    withQuery.setFragment(QStringLiteral("top"));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, withQuery));
    const QString password = QString::fromUtf8(PAGES_PASSWORD);
    QSignalSpy changed(manager, &AutoFillManager::autoFillChanged);
    {
        const auto yes = answerWith(QStringLiteral("Yes"));
        ASSERT_TRUE(sendLogin(view, QString::fromUtf8("张三"), password));
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return changed.count() > 0; }));
        EXPECT_TRUE(yes->Answered());
        EXPECT_TRUE(yes->Text().startsWith(QStringLiteral("<b>Would you like to save this password?</b>")));
    }
    ASSERT_EQ(manager->forms().size(), 1);
    const Form stored = manager->forms().first();
    EXPECT_EQ(stored.url, page);
    EXPECT_EQ(stored.name, QStringLiteral("login"));
    EXPECT_TRUE(stored.hasPassword);
    using Pairs = QList<QPair<QString, QString>>;
    EXPECT_EQ(stored.elements, (Pairs{{QStringLiteral("user"), QString::fromUtf8("张三")},
                                      {QStringLiteral("password"), password},
                                      {QStringLiteral("token"), QStringLiteral("t0k")},
                                      {QStringLiteral("na\"me\\"), QString::fromUtf8(PAGES_MEMO).replace(
                                                                        QLatin1Char('\n'), QStringLiteral("\r\n"))},
                                      {QStringLiteral("go"), QStringLiteral("Sign in")}}));

    // Written now rather than after the save delay.
    g_pagesWarnings.clear();
    qInstallMessageHandler(collectPagesWarnings);
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "save"));
    qInstallMessageHandler(nullptr);
    QFile file(manager->dataFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(Protect::PREFIX));
    EXPECT_EQ(std::filesystem::status(QFile::encodeName(manager->dataFilePath()).toStdString()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Neither the file, nor the key folder, nor the data folder beside it, nor
    // a warning holds the password in UTF-8 or UTF-16.
    const QList<QByteArray> needles = {password.toUtf8(), utf16Bytes(password, true), utf16Bytes(password, false)};
    EXPECT_EQ(filesHolding(QFileInfo(manager->dataFilePath()).absolutePath(), needles), QStringList());
    EXPECT_EQ(filesHolding(QString::fromStdString(Protect::KeyFolder()), needles), QStringList());
    for (const QString& warning : g_pagesWarnings)
        EXPECT_FALSE(warning.contains(password)) << warning.toStdString();

    // A manager that reads the file fills the page from scratch.
    AutoFillManager fresh(nullptr, manager->dataFilePath());
    ASSERT_EQ(fresh.forms(), manager->forms());
    WebView again;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&again, page));
    // The shared store filled it on load already (the view hands it over).
    EXPECT_EQ(valueOf(again, "user"), QString::fromUtf8("张三"));
    js(again, QStringLiteral("document.forms[0].reset();"));
    ASSERT_EQ(valueOf(again, "password"), QString());
    fresh.loadPage(again.page());
    EXPECT_EQ(valueOf(again, "user"), QString::fromUtf8("张三"));
    EXPECT_EQ(valueOf(again, "password"), password);
    EXPECT_EQ(valueOf(again, "memo"), QString::fromUtf8(PAGES_MEMO));
    EXPECT_EQ(valueOf(again, "otp"), QString());

    // A new password on the same page replaces the record without a question.
    changed.clear();
    const WidgetTestSupport::ModalAnswer none([](QWidget* modal) { modal->close(); });
    ASSERT_TRUE(sendLogin(again, QString::fromUtf8("张三"), QStringLiteral("new-secret")));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return changed.count() > 0; }));
    EXPECT_FALSE(none.Answered());
    ASSERT_EQ(manager->forms().size(), 1);
    EXPECT_EQ(manager->forms().first().elements.at(1).second, QStringLiteral("new-secret"));
}

// Each answer or setting that stores nothing, and whether the next submit
// of the same page asks again.
TEST_F(AutoFillPagesTest, NotNowNeverPrivateBrowsingAndPasswordFormsOffStoreNothing)
{
    const struct
    {
        const char* page;
        const char* answer;  // the button clicked, or none for no question
        bool privateBrowsing;
        bool passwordForms;
        bool asksAgain;
    } cases[] = {
        {"notnow", "Not now", false, true, true},
        {"never", "Never for this site", false, true, false},
        {"private", nullptr, true, true, false},
        {"off", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        QSettings().setValue(QStringLiteral("autofill/passwordForms"), c.passwordForms);
        manager->loadSettings();
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, c.privateBrowsing);
        WebView view;
        const QUrl page = loginPage(c.page);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, page));
            const bool asks = round == 0 ? c.answer != nullptr : c.asksAgain;
            const auto answer = answerWith(QLatin1String(c.answer != nullptr ? c.answer : "Not now"));
            ASSERT_TRUE(sendLogin(view, QStringLiteral("li"), QStringLiteral("pw")));
            // The question comes before the answer's page has loaded.
            EXPECT_EQ(answer->Answered(), asks) << round;
            EXPECT_TRUE(manager->forms().isEmpty());
        }
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    }
    defaultAutoFillSettings(manager);

    // Private browsing still fills what is stored.
    Form form;
    form.url = loginPage("private");
    form.name = QStringLiteral("login");
    form.hasPassword = true;
    form.elements = {{QStringLiteral("user"), QStringLiteral("li")}};
    manager->setForms({form});
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, form.url));
    EXPECT_EQ(valueOf(view, "user"), QStringLiteral("li"));
}

// The record is built while the request is made, the question comes from
// the event loop after the post returned, so a page closed in between
// still has its login offered and stored.
TEST_F(AutoFillPagesTest, TheQuestionComesAfterThePostReturnedAndOutlivesThePage)
{
    auto view = std::make_unique<WebView>();
    const QUrl page = loginPage("later");
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view.get(), page));
    js(*view, QStringLiteral("document.getElementById('user').value = 'li';"
                             "document.getElementById('password').value = 'pw';"));
    QNetworkRequest request(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("post/autofill/done.html"))));
    request.setRawHeader(QByteArrayLiteral("Referer"), page.toEncoded());
    request.setAttribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId()),
                         QVariant::fromValue(static_cast<void*>(view->page())));
    request.setAttribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId() + 1),
                         static_cast<int>(QWebPage::NavigationTypeFormSubmitted));
    bool inPost = false;
    bool askedInPost = true;
    const WidgetTestSupport::ModalAnswer yes([&](QWidget* modal) {
        askedInPost = inPost;
        WidgetTestSupport::ClickMessageBoxButton(modal, QMessageBox::Yes);
    });
    QSignalSpy changed(manager, &AutoFillManager::autoFillChanged);
    inPost = true;
    manager->post(request, QByteArrayLiteral("user=li&password=pw"));
    inPost = false;
    EXPECT_FALSE(yes.Answered());
    view.reset();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(yes.Answered());
    EXPECT_FALSE(askedInPost);
    ASSERT_EQ(manager->forms().size(), 1);
    EXPECT_EQ(manager->forms().first().url, page);
    EXPECT_EQ(manager->forms().first().elements,
              (QList<QPair<QString, QString>>{{QStringLiteral("user"), QStringLiteral("li")},
                                              {QStringLiteral("password"), QStringLiteral("pw")}}));
}

// With "ignoreAutoCompleteOff" false the field the page wants forgotten is
// stored too.
TEST_F(AutoFillPagesTest, AutocompleteOffIsStoredWhenNotIgnored)
{
    QSettings().setValue(QStringLiteral("autofill/ignoreAutoCompleteOff"), false);
    manager->loadSettings();
    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, loginPage("keepotp")));
    QSignalSpy changed(manager, &AutoFillManager::autoFillChanged);
    const auto yes = answerWith(QStringLiteral("Yes"));
    ASSERT_TRUE(sendLogin(view, QStringLiteral("li"), QStringLiteral("pw")));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return changed.count() > 0; }));
    ASSERT_EQ(manager->forms().size(), 1);
    EXPECT_TRUE(manager->forms().first().elements.contains(qMakePair(QStringLiteral("otp"), QStringLiteral("123456"))));
}

// A POST whose pairs are not all fields of a form of the page (a script sent
// other values), and a search form without a password, store nothing.
TEST_F(AutoFillPagesTest, APostMatchingNoFormAndASearchFormAreNotOffered)
{
    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, loginPage("mismatch")));
    const WidgetTestSupport::ModalAnswer none([](QWidget* modal) { modal->close(); });
    js(view, QStringLiteral("document.getElementById('user').value = 'shown'; window.sent = '';"
                            "var x = new XMLHttpRequest(); x.open('POST', '/post/autofill/done.html');"
                            "x.onload = function() { window.sent = 'yes'; };"
                            "x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');"
                            "x.send('user=other&password=pw');"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return js(view, QStringLiteral("window.sent")) == QLatin1String("yes"); }));

    const std::string folder = BrowserTestSupport::TestNginx().www("autofill");
    TestSupport::WriteFile(folder + "/search.html",
                           "<html><body><form action=\"/post/autofill/done.html\" method=\"post\">"
                           "<input name=\"q\" id=\"q\" value=\"600000\"><input type=\"submit\" id=\"go\">"
                           "</form></body></html>");
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(
        &view, QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("autofill/search.html")))));
    QSignalSpy finished(&view, &QWebView::loadFinished);
    js(view, QStringLiteral("document.getElementById('go').click();"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return finished.count() > 0; }));
    EXPECT_FALSE(none.Answered());
    EXPECT_TRUE(manager->forms().isEmpty());
}

// The fill statements over a page of every kind of field: which are filled,
// with exactly the stored text, through the form's name or forms[0].
TEST_F(AutoFillPagesTest, FillingSkipsWhatMayNotBeTypedAndKeepsEveryCharacter)
{
    TestSupport::TempDir dir;
    const std::string path = dir.file("fields.html");
    TestSupport::WriteFile(path,
                           "<html><head><meta charset=\"utf-8\"></head><body>\n"
                           "<form><input name=\"first\" id=\"first\"></form>\n"
                           "<form name='q\"uote\\d'>\n"
                           "<input name=\"plain\" id=\"plain\">\n"
                           "<input type=\"hidden\" name=\"hidden\" id=\"hidden\" value=\"h\">\n"
                           "<input type=\"reset\" name=\"reset\" id=\"reset\" value=\"r\">\n"
                           "<input type=\"submit\" name=\"submit\" id=\"submit\" value=\"s\">\n"
                           "<input name=\"disabled\" id=\"disabled\" disabled>\n"
                           "<input name=\"readonly\" id=\"readonly\" readonly>\n"
                           "<input type=\"checkbox\" name=\"keep\" id=\"keep\">\n"
                           "<textarea name=\"memo\" id=\"memo\"></textarea>\n"
                           "<input name='na\"me\\' id=\"odd\">\n"
                           "</form></body></html>\n");
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    const QString tricky = QStringLiteral("a\"b\\c</script>\u2028d'e");
    const QString lines = QStringLiteral("one\r\ntwo\nthree \"\\");
    Form unnamed;
    unnamed.url = url;
    unnamed.elements = {{QStringLiteral("first"), QStringLiteral("1st")}};
    Form named;
    named.url = url;
    named.name = QStringLiteral("q\"uote\\d");
    named.elements = {{QStringLiteral("plain"), tricky},         {QStringLiteral("hidden"), QStringLiteral("x")},
                      {QStringLiteral("reset"), QStringLiteral("x")}, {QStringLiteral("submit"), QStringLiteral("x")},
                      {QStringLiteral("disabled"), QStringLiteral("x")}, {QStringLiteral("readonly"), QStringLiteral("x")},
                      {QStringLiteral("keep"), QStringLiteral("on")}, {QStringLiteral("memo"), lines},
                      {QStringLiteral("na\"me\\"), QStringLiteral("odd")}, {QStringLiteral("missing"), QStringLiteral("x")}};
    TestSupport::TempDir store;
    AutoFillManager own(nullptr, QString::fromStdString(store.file("autofill.dat")));
    own.setForms({unnamed, named});
    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, url));
    own.loadPage(view.page());
    const struct
    {
        const char* id;
        QString value;
    } fields[] = {
        {"first", QStringLiteral("1st")}, {"plain", tricky},          {"hidden", QStringLiteral("h")},
        {"reset", QStringLiteral("r")},   {"submit", QStringLiteral("s")}, {"disabled", QString()},
        {"readonly", QString()},          {"memo", QStringLiteral("one\ntwo\nthree \"\\")}, {"odd", QStringLiteral("odd")},
    };
    for (const auto& field : fields)
        EXPECT_EQ(valueOf(view, field.id), field.value) << field.id;
    EXPECT_EQ(js(view, QStringLiteral("String(document.getElementById('keep').checked)")), QStringLiteral("true"));
}

} // namespace AutoFillPages_test
