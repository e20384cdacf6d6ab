// The user-agent list and its menu: what the list reader keeps of good and
// bad lists and that it refuses just what the web page would not send; the
// menu built from the list in the resources (the fixture, a damaged one, or
// none), its check marks, the custom agent's dialog, the settings file left
// alone when nothing changes, and the agent every page then sends to nginx.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QActionGroup>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QWebFrame>

#include "BrowserMainWindow.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LogCapture.h"
#include "UserAgentListReader.h"
#include "UserAgentMenu.h"
#include "WebPage.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

// The two lists compiled into the program at ":/useragents/useragents.xml";
// at most one is registered at a time (outside any namespace, as the
// resource macros need).
namespace {
enum class AgentList { None, Fixture, Damaged };
}

static void ChooseAgentList(AgentList list)
{
    Q_CLEANUP_RESOURCE(UserAgentList);
    Q_CLEANUP_RESOURCE(UserAgentListDamaged);
    if (list == AgentList::Fixture)
        Q_INIT_RESOURCE(UserAgentList);
    else if (list == AgentList::Damaged)
        Q_INIT_RESOURCE(UserAgentListDamaged);
}

namespace UserAgentMenu_test {

using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

const QString TERMINAL_AGENT = QStringLiteral("DrovaneTerminal/1.0 (X11; Linux x86_64)");
const QString MOBILE_AGENT = QStringLiteral("Mozilla/5.0 (Linux; Android 12; Mobile) AppleWebKit/537.36");

// The agent nginx saw for a load of its echo page into the view.
QString EchoedAgent(WebView* view, const std::string& query)
{
    const QUrl url(QString::fromStdString(BrowserTestSupport::TestNginxAddress("echo-agent?" + query)));
    if (!BrowserTestSupport::LoadAndWait(view, url))
        return QStringLiteral("(no page)");
    return view->page()->mainFrame()->toPlainText().trimmed();
}

// "description=agent" per entry, "-" per separator.
std::vector<std::string> Entries(const QList<UserAgentListEntry>& entries)
{
    std::vector<std::string> out;
    for (const UserAgentListEntry& entry : entries)
        out.push_back(entry.separator ? std::string("-") : QString(entry.description + QLatin1Char('=') + entry.userAgent).toStdString());
    return out;
}

QByteArray List(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<useragents>" + body + "</useragents>\n";
}

QByteArray Agent(const QByteArray& description, const QByteArray& agent)
{
    return "<useragent description=\"" + description + "\" useragent=\"" + agent + "\"/>";
}

QByteArray Agents(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i)
        body += Agent("a", "A/" + QByteArray::number(i));
    return body;
}

std::vector<std::string> AgentEntries(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("a=A/" + std::to_string(i));
    return out;
}

// Any element may hold entries; entries after an error are never read, the
// ones before stay; an agent a page could not send ends the list.
TEST(UserAgentListReaderTest, EntriesOfGoodAndBadLists)
{
    const QByteArray good = Agent("Good", "Good/1");
    const QByteArray over = QByteArray(UserAgentListReader::MAX_USER_AGENT_LENGTH + 1, 'x');
    const QByteArray longest = QByteArray(UserAgentListReader::MAX_USER_AGENT_LENGTH, 'x');
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<std::string> entries;
        bool error;
    } rows[] = {
        {"separators and agents in order", List(good + "<separator/>" + Agent("行情", "Hq/2") + "<separator/>"),
         {"Good=Good/1", "-", "行情=Hq/2", "-"}, false},
        {"other elements and depths passed over",
         List("<group><useragent description=\"In\" useragent=\"In/1\"><x/></useragent></group><note>t</note>"
              "<separator>text</separator>"),
         {"In=In/1", "-"}, false},
        {"missing attributes are empty", List("<useragent/>"), {"="}, false},
        {"escaped markup in attributes", List(Agent("&lt;b&gt; &amp; &quot;", "A&amp;B")), {"<b> & \"=A&B"}, false},
        {"a literal line break is a blank", List(Agent("Wrapped", "Wrapped/1\r\n (X11)")), {"Wrapped=Wrapped/1  (X11)"},
         false},
        {"CR LF by reference", List(good + Agent("Split", "Split/1&#13;&#10;X-Injected: 1") + Agent("After", "A/1")),
         {"Good=Good/1"}, true},
        {"a tab by reference", List(good + Agent("Tab", "T&#9;1")), {"Good=Good/1"}, true},
        {"a C1 control", List(good + Agent("C1", "C\xc2\x85" "1")), {"Good=Good/1"}, true},
        {"the longest agent", List(Agent("Long", longest)), {"Long=" + longest.toStdString()}, false},
        {"an agent one too long", List(good + "<separator/>" + Agent("Long", over) + good), {"Good=Good/1", "-"}, true},
        {"a description past the text limit",
         List(good + Agent(QByteArray(BoundedXmlReader::MAX_TEXT_LENGTH + 1, 'd'), "D/1")), {"Good=Good/1"}, true},
        {"the most agents", List(Agents(BoundedXmlReader::MAX_USER_AGENTS)), AgentEntries(BoundedXmlReader::MAX_USER_AGENTS),
         false},
        {"one agent too many", List(Agents(BoundedXmlReader::MAX_USER_AGENTS + 1)),
         AgentEntries(BoundedXmlReader::MAX_USER_AGENTS), true},
        {"malformed after an entry", List(good + "<useragent description=\"x\" <separator/>"), {"Good=Good/1"}, true},
        {"a DOCTYPE with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE u [<!ENTITY e \"E/1\">]><u>" + Agent("E", "&e;") + "</u>", {}, true},
        {"nested too deep", List(QByteArray("<g>").repeated(BoundedXmlReader::MAX_DEPTH) + good), {}, true},
        {"a file past the size limit", List(good + QByteArray(BoundedXmlReader::MAX_INPUT_BYTES, ' ')), {}, true},
        {"empty input", QByteArray(), {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UserAgentListReader reader;
        EXPECT_EQ(Entries(reader.read(row.bytes)), row.entries);
        EXPECT_EQ(reader.hasError(), row.error) << reader.errorString().toStdString();
    }
}

// What the list keeps, a page sends to the server letter for letter; what
// it refuses the page could not send as it is.
TEST(UserAgentListReaderTest, WhatTheListKeepsReachesTheServerAsItIs)
{
    ASSERT_FALSE(TestSupport::Nginx::echoModule().empty()) << "libnginx-mod-http-echo is not installed";
    const struct {
        const char* name;
        QString agent;
        bool kept;
    } rows[] = {
        {"plain", QStringLiteral("Plain/1.0 (X11)"), true},
        {"all the signs", QStringLiteral("S/1 (\"q\" 'a' <b> & ~!@#$%^*_+={}[]|\\:;,.?`)"), true},
        {"longest", QString(UserAgentListReader::MAX_USER_AGENT_LENGTH, QLatin1Char('a')), true},
        {"one too long", QString(UserAgentListReader::MAX_USER_AGENT_LENGTH + 1, QLatin1Char('a')), false},
        {"Chinese", QStringLiteral("行情/1.0"), false},
        {"Latin-1", QStringLiteral("Caf\u00e9/1.0"), false},
        {"CR LF", QStringLiteral("A\r\nB: 1"), false},
        {"tab", QStringLiteral("A\tB"), false},
        {"delete", QStringLiteral("A") + QChar(0x7f), false},
        {"C1", QStringLiteral("A") + QChar(0x85), false},
    };
    WebView view;
    int load = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString escaped = row.agent.toHtmlEscaped();
        for (const QChar c : row.agent)
            if (c.unicode() < 0x20)
                escaped.replace(c, QStringLiteral("&#%1;").arg(c.unicode()));
        UserAgentListReader reader;
        const QList<UserAgentListEntry> entries =
            reader.read(List("<useragent description=\"d\" useragent=\"" + escaped.toUtf8() + "\"/>"));
        EXPECT_EQ(entries.size() == 1 && entries.first().userAgent == row.agent, row.kept);
        EXPECT_EQ(reader.hasError(), !row.kept);
        if (!row.kept)
            continue;
        ASSERT_TRUE(WebPage::setUserAgent(row.agent));
        EXPECT_EQ(EchoedAgent(&view, "list-" + std::to_string(++load)), row.agent);
    }
    WebPage::setUserAgent(QString());
}

// A menu of its own over a resource list chosen per test; the agent starts as
// the default one with nothing stored.
class UserAgentMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ChooseAgentList(AgentList::Fixture);
        WebPage::setUserAgent(QString());
        QSettings().remove(QStringLiteral("userAgent"));
    }
    void TearDown() override
    {
        WebPage::setUserAgent(QString());
        QSettings().remove(QStringLiteral("userAgent"));
        ChooseAgentList(AgentList::Fixture);
    }

    static void Open(QMenu& menu) { emit menu.aboutToShow(); }

    // "[x] text" / "[ ] text" per action, "-" per separator.
    static std::vector<std::string> Rows(const QMenu& menu)
    {
        std::vector<std::string> rows;
        for (const QAction* action : menu.actions())
            rows.push_back(action->isSeparator() ? std::string("-")
                                                 : (action->isChecked() ? "[x] " : "[ ] ") + action->text().toStdString());
        return rows;
    }

    static QAction* ActionOf(const QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    static std::string Checked(const QMenu& menu)
    {
        std::string checked;
        for (const QAction* action : menu.actions())
            if (action->isChecked())
                checked += (checked.empty() ? "" : ", ") + action->text().toStdString();
        return checked;
    }

    QWidget m_owner;
};

// Default, the list's entries and separators, a separator, Other...; a
// damaged list keeps the entries before its error and says so; without a
// list the two fixed entries. All in one exclusive group; opened again, the
// menu stays as it is.
TEST_F(UserAgentMenuTest, TheListBetweenTheFixedEntries)
{
    const struct {
        const char* name;
        AgentList list;
        std::vector<std::string> rows;
        std::size_t errorLines;
    } rows[] = {
        {"fixture",
         AgentList::Fixture,
         {"[x] Default", "[ ] 行情终端 1.0", "-", "[ ] Mobile", "-", "[ ] Other..."},
         0},
        {"damaged", AgentList::Damaged, {"[x] Default", "[ ] Kept", "-", "[ ] Other..."}, 1},
        {"none", AgentList::None, {"[x] Default", "-", "[ ] Other..."}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChooseAgentList(row.list);
        TestSupport::LogCapture log;
        UserAgentMenu menu(&m_owner);
        EXPECT_TRUE(menu.actions().isEmpty());
        Open(menu);
        EXPECT_EQ(Rows(menu), row.rows);
        EXPECT_EQ(log.Starting("Error reading custom user agents").size(), row.errorLines);
        Open(menu);
        EXPECT_EQ(Rows(menu), row.rows);

        QActionGroup* group = menu.actions().first()->actionGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isExclusive());
        for (const QAction* action : menu.actions())
            EXPECT_EQ(action->actionGroup(), group);
    }
    ChooseAgentList(AgentList::Fixture);
    UserAgentMenu menu(&m_owner);
    Open(menu);
    QAction* mobile = ActionOf(menu, QStringLiteral("Mobile"));
    ASSERT_NE(mobile, nullptr);
    EXPECT_EQ(mobile->data().toString(), MOBILE_AGENT);
    EXPECT_EQ(mobile->toolTip(), MOBILE_AGENT);

    // As it opens for the user (build/artifacts/user_agent_menu.png): the
    // Chinese entry in the CJK font, the mark on Default, the separators.
    menu.popup(QPoint(200, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    WidgetTestSupport::SaveArtifact(shot, "user_agent_menu");
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(menu.actionGeometry(ActionOf(menu, QStringLiteral("行情终端 1.0"))))),
              0);
    menu.hide();
}

// One mark, on the choice in effect when the menu is first opened.
TEST_F(UserAgentMenuTest, TheCheckMarkOfTheStoredChoice)
{
    const struct {
        const char* name;
        QString stored;       // "userAgent" in the settings, none when empty
        QString current;      // the pages' agent
        const char* checked;
    } rows[] = {
        {"nothing stored, no page asked yet", QString(), QString(), "Default"},
        {"nothing stored, the engine's agent in use", QString(), QStringLiteral("AppleWebKit/537.36 Engine"),
         "Default"},
        {"nothing stored though an entry's agent is in use", QString(), MOBILE_AGENT, "Default"},
        {"an entry's agent", MOBILE_AGENT, MOBILE_AGENT, "Mobile"},
        {"the first entry's agent", TERMINAL_AGENT, TERMINAL_AGENT, "行情终端 1.0"},
        {"an agent of no entry", QStringLiteral("Custom/9"), QStringLiteral("Custom/9"), "Other..."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WebPage::setUserAgent(row.current));
        if (row.stored.isEmpty())
            QSettings().remove(QStringLiteral("userAgent"));
        else
            QSettings().setValue(QStringLiteral("userAgent"), row.stored);
        UserAgentMenu menu(&m_owner);
        Open(menu);
        EXPECT_EQ(Checked(menu), row.checked);
    }
}

// Picking an entry or Default sets the pages' agent and the setting, the
// mark following; picking what is in effect already writes nothing, not
// even the same settings file again.
TEST_F(UserAgentMenuTest, PickingAnEntryOrTheDefault)
{
    UserAgentMenu menu(&m_owner);
    Open(menu);
    ActionOf(menu, QStringLiteral("Mobile"))->trigger();
    EXPECT_EQ(WebPage::userAgent(), MOBILE_AGENT);
    EXPECT_EQ(QSettings().value(QStringLiteral("userAgent")).toString(), MOBILE_AGENT);
    EXPECT_EQ(Checked(menu), "Mobile");

    const QString file = QSettings().fileName();
    const QDateTime past = QDateTime::currentDateTime().addYears(-3);
    auto untouched = [&] {
        QSettings().sync();
        return QFileInfo(file).lastModified().secsTo(past) == 0;
    };
    auto markPast = [&] {
        QSettings().sync();
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::ReadWrite));
        ASSERT_TRUE(settings.setFileTime(past, QFileDevice::FileModificationTime));
    };
    markPast();
    ActionOf(menu, QStringLiteral("Mobile"))->trigger();
    EXPECT_TRUE(untouched()) << "the entry in effect";
    EXPECT_EQ(Checked(menu), "Mobile");

    ActionOf(menu, QStringLiteral("Default"))->trigger();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("userAgent")));
    EXPECT_TRUE(WebPage::userAgent().isEmpty());
    EXPECT_EQ(Checked(menu), "Default");
    markPast();
    ActionOf(menu, QStringLiteral("Default"))->trigger();
    EXPECT_TRUE(untouched()) << "the default in effect";
}

// The custom agent's dialog offers the agent in use; its answers: cancel
// changes nothing, an empty text is the default, a text is stored, an
// entry's text marks the entry, one the page could not send is refused
// with a message and asked for again; the mark is always on what is in
// effect. The text in use again writes nothing.
TEST_F(UserAgentMenuTest, TheCustomAgentsDialog)
{
    UserAgentMenu menu(&m_owner);
    Open(menu);
    ActionOf(menu, QStringLiteral("Mobile"))->trigger();
    QAction* other = ActionOf(menu, QStringLiteral("Other..."));

    // Answers the dialog with the text, or cancels it when there is none.
    struct Step
    {
        QString text;
        bool confirm;
    };
    auto answer = [&](const std::vector<Step>& steps, std::vector<QString>* offered, std::vector<QString>* warnings) {
        std::vector<std::unique_ptr<ModalAnswer>> answers;
        std::size_t next = 0;
        std::function<void(QWidget*)> reply = [&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                warnings->push_back(box->text());
                answers.push_back(std::make_unique<ModalAnswer>(reply));
                WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
                return;
            }
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Custom user agent"));
            EXPECT_EQ(dialog->labelText(), QStringLiteral("User agent:"));
            EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Normal);
            EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Sheet);
            EXPECT_EQ(dialog->parentWidget(), &menu);
            offered->push_back(dialog->textValue());
            ASSERT_LT(next, steps.size());
            const Step step = steps[next++];
            if (next < steps.size())
                answers.push_back(std::make_unique<ModalAnswer>(reply));
            dialog->setTextValue(step.text);
            if (step.confirm)
                dialog->accept();
            else
                dialog->reject();
        };
        answers.push_back(std::make_unique<ModalAnswer>(reply));
        other->trigger();
        EXPECT_EQ(next, steps.size());
    };

    const QString refusal = QStringLiteral("A user agent can hold only printable ASCII characters, at most 512 of them.");
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<QString> offered;
        QString agent;  // in effect afterwards
        const char* checked;
        std::vector<QString> warnings;
    } rows[] = {
        {"cancelled", {{QStringLiteral("Typed/1"), false}}, {MOBILE_AGENT}, MOBILE_AGENT, "Mobile", {}},
        {"a custom text", {{QStringLiteral("Custom/2 (X11)"), true}}, {MOBILE_AGENT}, QStringLiteral("Custom/2 (X11)"),
         "Other...", {}},
        {"an entry's text", {{TERMINAL_AGENT, true}}, {QStringLiteral("Custom/2 (X11)")}, TERMINAL_AGENT,
         "行情终端 1.0", {}},
        {"refused twice, then cancelled",
         {{QStringLiteral("Split/1\r\nX-Injected: 1"), true}, {QStringLiteral("终端/1"), true}, {QString(), false}},
         {TERMINAL_AGENT, QStringLiteral("Split/1\r\nX-Injected: 1"), QStringLiteral("终端/1")},
         TERMINAL_AGENT,
         "行情终端 1.0",
         {refusal, refusal}},
        {"too long, then shortened",
         {{QString(513, QLatin1Char('a')), true}, {QString(512, QLatin1Char('a')), true}},
         {TERMINAL_AGENT, QString(513, QLatin1Char('a'))},
         QString(512, QLatin1Char('a')),
         "Other...",
         {refusal}},
        {"empty", {{QString(), true}}, {QString(512, QLatin1Char('a'))}, QString(), "Default", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QString> offered;
        std::vector<QString> warnings;
        answer(row.steps, &offered, &warnings);
        EXPECT_EQ(offered, row.offered);
        EXPECT_EQ(warnings, row.warnings);
        EXPECT_EQ(WebPage::userAgent(), row.agent);
        EXPECT_EQ(QSettings().value(QStringLiteral("userAgent")).toString(), row.agent);
        EXPECT_EQ(QSettings().contains(QStringLiteral("userAgent")), !row.agent.isEmpty());
        EXPECT_EQ(Checked(menu), row.checked);
    }

    // The text in use, confirmed again, leaves the settings file as it was.
    std::vector<QString> offered;
    std::vector<QString> warnings;
    answer({{QStringLiteral("Custom/3"), true}}, &offered, &warnings);
    QSettings().sync();
    const QString file = QSettings().fileName();
    const QDateTime past = QDateTime::currentDateTime().addYears(-3);
    {
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::ReadWrite));
        ASSERT_TRUE(settings.setFileTime(past, QFileDevice::FileModificationTime));
    }
    answer({{QStringLiteral("Custom/3"), true}}, &offered, &warnings);
    QSettings().sync();
    EXPECT_EQ(QFileInfo(file).lastModified().secsTo(past), 0);
    EXPECT_EQ(Checked(menu), "Other...");
}

// Through the window's own menu: a custom agent reaches nginx from every
// page, in every tab; Default brings the engine's agent back with the next
// request.
TEST_F(UserAgentMenuTest, EveryPageSendsTheChosenAgent)
{
    ASSERT_FALSE(TestSupport::Nginx::echoModule().empty()) << "libnginx-mod-http-echo is not installed";
    BrowserTestSupport::TerminalWindow t;
    auto* menu = t.window->findChild<UserAgentMenu*>();
    ASSERT_NE(menu, nullptr);
    Open(*menu);

    const QString custom = QStringLiteral("DrovaneCustom/7.1 (X11; zh-CN)");
    ModalAnswer typed([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue(custom);
        // build/artifacts/user_agent_dialog.png: the label, the field, the buttons.
        WidgetTestSupport::SaveArtifact(dialog->grab().toImage(), "user_agent_dialog");
        dialog->accept();
    });
    ActionOf(*menu, QStringLiteral("Other..."))->trigger();
    ASSERT_TRUE(typed.Answered());
    EXPECT_EQ(QSettings().value(QStringLiteral("userAgent")).toString(), custom);
    WebView* first = t.tabs->makeNewTab(true);
    WebView* second = t.tabs->makeNewTab(false);
    EXPECT_EQ(EchoedAgent(first, "custom-1"), custom);
    EXPECT_EQ(EchoedAgent(second, "custom-2"), custom);
    EXPECT_EQ(EchoedAgent(first, "custom-3"), custom);

    ActionOf(*menu, QStringLiteral("Default"))->trigger();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("userAgent")));
    const QString engine = EchoedAgent(second, "default");
    EXPECT_NE(engine, custom);
    EXPECT_NE(engine.indexOf(QStringLiteral("AppleWebKit/")), -1) << engine.toStdString();
    EXPECT_EQ(engine, WebPage::userAgent());
    EXPECT_EQ(Checked(*menu), "Default");
}

} // namespace UserAgentMenu_test
