/*
 * Maps the settings document to ChatConfig and back, one child element per value. Reading passes a
 * bounded parse, then a check of the root's tag, then takes each value with its own default;
 * failing either of the first two returns early with the config as constructed. Values are looked
 * up by tag, so the order in which chatConfigDocument() appends them does not matter to
 * readChatConfig().
 */
#include "ChatConfig.h"

#include "ChatSettings.h"
#include "SettingsDocument.h"

namespace {

const QString ROOT_TAG = QStringLiteral("parloconf");

} // namespace

ChatConfigRead readChatConfig(const QByteArray& bytes)
{
    ChatConfigRead read;
    read.document = readSettingsDocument(bytes, MAX_CHAT_CONFIG_BYTES, MAX_CHAT_CONFIG_DEPTH, read.error);
    if (read.document.isNull()) {
        read.status = ChatConfigStatus::Unreadable;
        return read;
    }
    const QDomElement root = read.document.documentElement();
    if (root.tagName() != ROOT_TAG) {
        read.status = ChatConfigStatus::OtherRoot;
        read.error = QStringLiteral("the root is \"%1\", not \"parloconf\"").arg(root.tagName());
        return read;
    }
    ChatConfig& config = read.config;
    // Without a "mainwnd" the lookup runs on a null element and gives the default, an invalid
    // rectangle.
    config.geometry = readChildRect(root.firstChildElement(QStringLiteral("mainwnd")), "geometry", QRect());
    GeneralOptions& options = config.options;
    const GeneralOptions defaults;
    options.displayName = readChildText(root, "display-name", defaults.displayName);
    options.statusMessage = readChildText(root, "status-message", defaults.statusMessage);
    options.autostart = readChildBool(root, "autostart", defaults.autostart);
    options.eventsSound = readChildBool(root, "events-sound", defaults.eventsSound);
    options.blinkTrayIcon = readChildBool(root, "blink-trayicon", defaults.blinkTrayIcon);
    options.windowAnimation = readChildBool(root, "window-animation", defaults.windowAnimation);
    options.priority = readChildInt(root, "priority", defaults.priority);
    // A number out of range becomes 0 and is not moved to the nearest bound: 127 stays, while 128
    // and -1 both turn into 0.
    if (options.priority < 0 || options.priority > MAX_CHAT_PRIORITY)
        options.priority = 0;
    // This is a handle into read.document, not a copy of the subtree, so a change made through it
    // shows in that document.
    config.plugins = root.firstChildElement(QStringLiteral("plugins"));
    return read;
}

QDomDocument chatConfigDocument(const GeneralOptions& options, const QRect& geometry, QDomElement* plugins)
{
    QDomDocument document;
    QDomElement root = document.createElement(ROOT_TAG);
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    document.appendChild(root);
    QDomElement window = document.createElement(QStringLiteral("mainwnd"));
    root.appendChild(window);
    writeChildRect(&document, &window, "geometry", geometry);
    writeChildText(&document, &root, "display-name", options.displayName);
    writeChildText(&document, &root, "status-message", options.statusMessage);
    writeChildBool(&document, &root, "autostart", options.autostart);
    writeChildBool(&document, &root, "events-sound", options.eventsSound);
    writeChildBool(&document, &root, "blink-trayicon", options.blinkTrayIcon);
    writeChildInt(&document, &root, "priority", options.priority);
    writeChildBool(&document, &root, "window-animation", options.windowAnimation);
    QDomElement list = document.createElement(QStringLiteral("plugins"));
    root.appendChild(list);
    // QDomElement copies share their node: what the caller appends to *plugins afterwards lands in
    // the document returned here.
    if (plugins != nullptr)
        *plugins = list;
    return document;
}
