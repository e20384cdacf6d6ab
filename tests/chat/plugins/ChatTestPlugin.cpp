// A chat plug-in for the plug-in manager's tests, built once per library
// with its identity and behaviour as definitions:
//   CHAT_TEST_PLUGIN_NAME     its name (also in every log line)
//   CHAT_TEST_PLUGIN_UUID     its UUID text ("" for a null UUID)
//   CHAT_TEST_PLUGIN_DEPENDS  the UUID texts it depends on, "," between
//   CHAT_TEST_PLUGIN_INIT_OK  1: initialize succeeds; 0: it writes into its
//                             element and refuses
// What happens to it is appended to the application object's property
// "chatTestPluginLog" ("construct A", "initialize A user=… config=…",
// "save A", "destroy A"): the library shares no symbols with the test.

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "IPlugin.h"

namespace {

void appendChatTestLog(const QString& line)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QStringList log = app->property("chatTestPluginLog").toStringList();
    log << line;
    app->setProperty("chatTestPluginLog", log);
}

} // namespace

class ChatTestPlugin final : public QObject, public IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IPlugin_iid FILE "ChatTestPlugin.json")
    Q_INTERFACES(IPlugin)

public:
    ChatTestPlugin() { appendChatTestLog(QStringLiteral("construct ") + name()); }
    ~ChatTestPlugin() override { appendChatTestLog(QStringLiteral("destroy ") + name()); }

    QUuid uuid() override { return QUuid(QStringLiteral(CHAT_TEST_PLUGIN_UUID)); }

    bool initialize(QObject* user, QDomElement* config) override
    {
        const QString stored = config->attribute(QStringLiteral("setting"), QStringLiteral("-"));
        appendChatTestLog(QStringLiteral("initialize %1 user=%2 config=%3")
                              .arg(name(), user != nullptr ? user->objectName() : QStringLiteral("none"), stored));
        m_setting = stored;
        if (CHAT_TEST_PLUGIN_INIT_OK)
            return true;
        // Written before refusing: the manager must not keep it.
        config->setAttribute(QStringLiteral("touched"), QStringLiteral("yes"));
        return false;
    }

    void pluginInfo(PluginInfo* info) override
    {
        // Literals of this library, read by the tests after it was unloaded.
        info->name = name();
        info->summary = QStringLiteral("Summary of ") + QStringLiteral(CHAT_TEST_PLUGIN_NAME);
        info->author = QStringLiteral("Author " CHAT_TEST_PLUGIN_NAME);
        info->url = QStringLiteral("http://plugins.example.test/" CHAT_TEST_PLUGIN_NAME);
        for (const QString& text : QStringLiteral(CHAT_TEST_PLUGIN_DEPENDS).split(QLatin1Char(','), Qt::SkipEmptyParts))
            info->dependencies << QUuid(text);
    }

    void saveConfig(QDomDocument* document, QDomElement* element) override
    {
        appendChatTestLog(QStringLiteral("save ") + name());
        element->setAttribute(QStringLiteral("setting"), m_setting + QStringLiteral("+saved"));
        QDomElement child = document->createElement(QStringLiteral("written-by"));
        child.appendChild(document->createTextNode(name()));
        element->appendChild(child);
    }

private:
    static QString name() { return QStringLiteral(CHAT_TEST_PLUGIN_NAME); }

    QString m_setting;
};

#include "ChatTestPlugin.moc"
