// The chat main window's folders, translations, settings file and options
// page.

#include "ParloMainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

#include "AppPathConstants.h"
#include "ChatConfig.h"
#include "ChatLog.h"
#include "ChatStatics.h"
#include "ChatSupport.h"
#include "DamagedFile.h"
#include "GeneralOptionsWidget.h"
#include "GlobalConfigHolder.h"
#include "PluginManager.h"
#include "PresenceInfo.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "SettingsDocument.h"
#include "TrayAnimation.h"

namespace {

const QString CONFIG_FILE = QStringLiteral("config.xml");
const QString DEFAULT_CONFIG_FILE = QStringLiteral("defaults/config.xml");

// At most MAX_CHAT_CONFIG_BYTES + 1 bytes, so an oversized file reads as
// too big without being read whole. False when the file does not open.
bool readConfigBytes(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(MAX_CHAT_CONFIG_BYTES + 1);
    return true;
}

} // namespace

void ParloMainWindow::setupFolders()
{
    const QString path =
        QString::fromStdWString(g_GlobalConfig.GetAppDir()) + QString::fromStdWString(AppPathConstants::ChatFolder);
    m_configDir = QDir(path);
    if (!m_configDir.cd(QStringLiteral("cfg"))) {
        if (!m_configDir.mkpath(QStringLiteral("cfg")) || !m_configDir.cd(QStringLiteral("cfg")))
            qCDebug(chatLog, "Cannot make the folder \"cfg\" in %s: settings go to the chat folder",
                    qUtf8Printable(path));
    }
    m_dataDir = QDir(path);
    loadTranslators(m_dataDir);
}

bool ParloMainWindow::loadTranslators(const QDir& folder)
{
    QDir lang = folder;
    if (!lang.cd(QStringLiteral("lang")))
        return false;
    const QStringList files = lang.entryList({QStringLiteral("*.qm")}, QDir::Files);
    for (const QString& name : files) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(lang.filePath(name))) {
            QCoreApplication::installTranslator(translator);
        } else {
            qCDebug(chatLog, "Cannot load translator file: %s", qUtf8Printable(name));
            delete translator;
        }
    }
    return true;
}

void ParloMainWindow::loadConfig()
{
    // A damaged file falls back to the defaults file, a damaged defaults file
    // to the built-in values; a file of another root is all defaults.
    ChatConfigRead read;
    read.status = ChatConfigStatus::Unreadable;
    // The user's own file that does not read is kept beside and said in one
    // line; the end's save writes the settings in use over it.
    const QString own = m_configDir.filePath(CONFIG_FILE);
    const auto keepOwn = [&own](const std::string& reason) {
        DamagedFile::KeepBeside(QFile::encodeName(own).toStdString(), "the chat settings",
                                reason + "; the defaults apply");
    };
    for (const QString& path : {own, m_dataDir.filePath(DEFAULT_CONFIG_FILE)}) {
        QByteArray bytes;
        if (!readConfigBytes(path, &bytes)) {
            if (path == own && QFileInfo::exists(own))
                keepOwn("it cannot be opened");
            continue;
        }
        read = readChatConfig(bytes);
        if (path == own && read.status == ChatConfigStatus::Unreadable)
            keepOwn(read.error.toStdString());
        if (read.status != ChatConfigStatus::Unreadable) {
            if (read.status == ChatConfigStatus::OtherRoot)
                qCDebug(chatLog, "%s: %s; every setting takes its default", qUtf8Printable(path),
                        qUtf8Printable(read.error));
            break;
        }
        qCDebug(chatLog, "%s is damaged (%s)", qUtf8Printable(path), qUtf8Printable(read.error));
    }
    const ChatConfig& config = read.config;
    const QRect geometry = config.geometry.isValid() ? clampToDesktop(config.geometry) : QRect();
    if (geometry.isValid()) {
        resize(geometry.size());
        move(geometry.topLeft());
    } else {
        resize(DEFAULT_CHAT_WIDTH, DEFAULT_CHAT_HEIGHT);
    }
    m_options = config.options;
    setWindowAnimationEnabled(m_options.windowAnimation);
    PluginManager::instance()->setUser(this);
    PluginManager::instance()->loadConfig(config.plugins, m_dataDir.filePath(QStringLiteral("plugins")));
    // The manager starts the process's one roster with the first window; a
    // later one (tests make several) takes it over with its own settings.
    RosterPlugin* roster = RosterPlugin::instance();
    if (roster->user() != static_cast<IUser*>(this)) {
        QDomElement element;
        for (QDomElement e = config.plugins.firstChildElement(QStringLiteral("plugin")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("plugin"))) {
            if (QUuid(e.attribute(QStringLiteral("uuid"))) == RosterPluginUuid) {
                element = e.cloneNode(true).toElement();
                break;
            }
        }
        roster->initialize(this, &element);
    }
    roster->createContactsMenu(m_contactsMenu);
}

void ParloMainWindow::saveConfig()
{
    QDomElement plugins;
    QDomDocument document = chatConfigDocument(m_options, QRect(pos(), size()), &plugins);
    PluginManager::instance()->saveConfig(&document, &plugins);
    QString error;
    const QString path = m_configDir.filePath(CONFIG_FILE);
    if (!writeSettingsFile(path, document.toByteArray(2), &error))
        qCDebug(chatLog, "Cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(error));
}

QWidget* ParloMainWindow::createConfigWidget(QWidget* parent)
{
    return new GeneralOptionsWidget(m_options, parent);
}

void ParloMainWindow::applyConfigWidget(QWidget* page)
{
    auto* general = qobject_cast<GeneralOptionsWidget*>(page);
    if (general == nullptr)
        return;
    GeneralOptions changed = m_options;
    general->save(changed);
    const bool presenceDiffers =
        changed.statusMessage != m_options.statusMessage || changed.priority != m_options.priority;
    const bool nameChanged = changed.displayName != m_options.displayName;
    // Taken over first: the status button and the nick read the options.
    m_options = changed;
    if (m_stream == nullptr || m_presence == nullptr)
        return;
    if (presenceDiffers) {
        m_presence->status = changed.statusMessage;
        m_presence->priority = changed.priority;
        sendPresence();
    }
    if (nameChanged)
        m_rosterPane->updateStatusButton();
}
